/* Kernel list primitives. */
#include <stdlib.h>

#include "FreeRTOS.h"
#include "list.h"
#include "list_ops.h"

extern "C" {

void vListInitialise(List_t *const pxList) {
  /* The end marker is the only item: the index rests on it, and its value is
     the largest so that sorted insertion always stops before it. */
  pxList->pxIndex = reinterpret_cast<ListItem_t *>(&pxList->xListEnd);
  pxList->xListEnd.xItemValue = portMAX_DELAY;
  pxList->xListEnd.pxNext = reinterpret_cast<ListItem_t *>(&pxList->xListEnd);
  pxList->xListEnd.pxPrevious = reinterpret_cast<ListItem_t *>(&pxList->xListEnd);
  pxList->uxNumberOfItems = 0;
}

void vListInitialiseItem(ListItem_t *const pxItem) { pxItem->pvContainer = nullptr; }

void vListInsertEnd(List_t *const pxList, ListItem_t *const pxNewListItem) {
  prvListInsertEnd(pxList, pxNewListItem);
}

void vListInsert(List_t *const pxList, ListItem_t *const pxNewListItem) {
  const TickType_t xValueOfInsertion = pxNewListItem->xItemValue;
  ListItem_t *pxIterator;
  if (xValueOfInsertion == portMAX_DELAY) {
    /* Would never stop at the marker's equal value: goes just before it. */
    pxIterator = pxList->xListEnd.pxPrevious;
  } else {
    pxIterator = reinterpret_cast<ListItem_t *>(&pxList->xListEnd);
    while (pxIterator->pxNext->xItemValue <= xValueOfInsertion)
      pxIterator = pxIterator->pxNext;
  }
  pxNewListItem->pxNext = pxIterator->pxNext;
  pxNewListItem->pxNext->pxPrevious = pxNewListItem;
  pxNewListItem->pxPrevious = pxIterator;
  pxIterator->pxNext = pxNewListItem;
  pxNewListItem->pvContainer = pxList;
  pxList->uxNumberOfItems = pxList->uxNumberOfItems + 1;
}

UBaseType_t uxListRemove(ListItem_t *const pxItemToRemove) { return prvListRemove(pxItemToRemove); }

} // extern "C"
