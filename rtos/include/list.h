/* Doubly linked circular lists used for every kernel queue of tasks. Each list
   holds an end marker whose value is the largest tick value, so sorted
   insertion always stops at it and the marker stays last. */
#ifndef INC_FREERTOS_H
#error FreeRTOS.h must be included before list.h
#endif

#ifndef LIST_H
#define LIST_H

#ifndef configLIST_VOLATILE
#define configLIST_VOLATILE
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* No integrity check bytes in this configuration. */
#define listFIRST_LIST_ITEM_INTEGRITY_CHECK_VALUE
#define listSECOND_LIST_ITEM_INTEGRITY_CHECK_VALUE
#define listFIRST_LIST_INTEGRITY_CHECK_VALUE
#define listSECOND_LIST_INTEGRITY_CHECK_VALUE
#define listSET_FIRST_LIST_ITEM_INTEGRITY_CHECK_VALUE(pxItem)
#define listSET_SECOND_LIST_ITEM_INTEGRITY_CHECK_VALUE(pxItem)
#define listSET_LIST_INTEGRITY_CHECK_1_VALUE(pxList)
#define listSET_LIST_INTEGRITY_CHECK_2_VALUE(pxList)
#define listTEST_LIST_ITEM_INTEGRITY(pxItem)
#define listTEST_LIST_INTEGRITY(pxList)

struct xLIST_ITEM {
  configLIST_VOLATILE TickType_t xItemValue; /* sort key */
  struct xLIST_ITEM *configLIST_VOLATILE pxNext;
  struct xLIST_ITEM *configLIST_VOLATILE pxPrevious;
  void *pvOwner;                         /* usually the TCB */
  void *configLIST_VOLATILE pvContainer; /* list holding the item, or NULL */
};
typedef struct xLIST_ITEM ListItem_t;

struct xMINI_LIST_ITEM {
  configLIST_VOLATILE TickType_t xItemValue;
  struct xLIST_ITEM *configLIST_VOLATILE pxNext;
  struct xLIST_ITEM *configLIST_VOLATILE pxPrevious;
};
typedef struct xMINI_LIST_ITEM MiniListItem_t;

typedef struct xLIST {
  configLIST_VOLATILE UBaseType_t uxNumberOfItems;
  ListItem_t *configLIST_VOLATILE pxIndex; /* walking index */
  MiniListItem_t xListEnd;                 /* end marker */
} List_t;

#define listSET_LIST_ITEM_OWNER(pxListItem, pxOwner) ((pxListItem)->pvOwner = (void *)(pxOwner))
#define listGET_LIST_ITEM_OWNER(pxListItem)          ((pxListItem)->pvOwner)
#define listSET_LIST_ITEM_VALUE(pxListItem, xValue)  ((pxListItem)->xItemValue = (xValue))
#define listGET_LIST_ITEM_VALUE(pxListItem)          ((pxListItem)->xItemValue)
#define listGET_ITEM_VALUE_OF_HEAD_ENTRY(pxList)     (((pxList)->xListEnd).pxNext->xItemValue)
#define listGET_HEAD_ENTRY(pxList)                   (((pxList)->xListEnd).pxNext)
#define listGET_NEXT(pxListItem)                     ((pxListItem)->pxNext)
#define listGET_END_MARKER(pxList)                   ((ListItem_t const *)(&((pxList)->xListEnd)))
#define listLIST_IS_EMPTY(pxList)                    ((BaseType_t)((pxList)->uxNumberOfItems == (UBaseType_t)0))
#define listCURRENT_LIST_LENGTH(pxList)              ((pxList)->uxNumberOfItems)

/* The owner pointer is untyped; C converts it implicitly, C++ needs the cast. */
#ifdef __cplusplus
#define listOWNER_CAST_(var, p) static_cast<decltype(+(var))>(p)
#else
#define listOWNER_CAST_(var, p) (p)
#endif

/* Moves the walking index one item on (skipping the end marker) and gives the
   owner of the item it lands on. The list must not be empty. */
#define listGET_OWNER_OF_NEXT_ENTRY(pxTCB, pxList)                                                 \
  do {                                                                                             \
    List_t *const pxConstList = (pxList);                                                          \
    (pxConstList)->pxIndex = (pxConstList)->pxIndex->pxNext;                                       \
    if ((void *)(pxConstList)->pxIndex == (void *)&((pxConstList)->xListEnd)) {                    \
      (pxConstList)->pxIndex = (pxConstList)->pxIndex->pxNext;                                     \
    }                                                                                              \
    (pxTCB) = listOWNER_CAST_(pxTCB, (pxConstList)->pxIndex->pvOwner);                             \
  } while (0)

/* Owner of the first item; the list must not be empty. */
#define listGET_OWNER_OF_HEAD_ENTRY(pxList) ((&((pxList)->xListEnd))->pxNext->pvOwner)
#define listIS_CONTAINED_WITHIN(pxList, pxListItem)                                                \
  ((BaseType_t)((pxListItem)->pvContainer == (void *)(pxList)))
#define listLIST_ITEM_CONTAINER(pxListItem) ((pxListItem)->pvContainer)
#define listLIST_IS_INITIALISED(pxList)     ((pxList)->xListEnd.xItemValue == portMAX_DELAY)

/* Empties a list: the end marker only, walking index on it. */
void vListInitialise(List_t *const pxList) PRIVILEGED_FUNCTION;
/* Marks an item as in no list. */
void vListInitialiseItem(ListItem_t *const pxItem) PRIVILEGED_FUNCTION;
/* Sorted insert by ascending value, after the items of equal value. */
void vListInsert(List_t *const pxList, ListItem_t *const pxNewListItem) PRIVILEGED_FUNCTION;
/* Inserts just before the walking index: last to be reached by a walk. */
void vListInsertEnd(List_t *const pxList, ListItem_t *const pxNewListItem) PRIVILEGED_FUNCTION;
/* Unlinks an item from its list; returns the number of items left. */
UBaseType_t uxListRemove(ListItem_t *const pxItemToRemove) PRIVILEGED_FUNCTION;

#ifdef __cplusplus
}
#endif

#endif /* LIST_H */
