/* The bodies of the list primitives, for the kernel's own modules: list.cpp
   defines the public functions with them, and a path that must stay short
   (a wake from an interrupt) takes them inline instead of calling. */
#ifndef LIST_OPS_H
#define LIST_OPS_H

#include "FreeRTOS.h"
#include "list.h"

/* Inserts the item just before the list's index: last in a walk from it. */
static inline __attribute__((always_inline)) void
prvListInsertEnd(List_t *const pxList, ListItem_t *const pxNewListItem) {
  ListItem_t *const pxIndex = pxList->pxIndex;
  pxNewListItem->pxNext = pxIndex;
  pxNewListItem->pxPrevious = pxIndex->pxPrevious;
  pxIndex->pxPrevious->pxNext = pxNewListItem;
  pxIndex->pxPrevious = pxNewListItem;
  pxNewListItem->pvContainer = pxList;
  pxList->uxNumberOfItems = pxList->uxNumberOfItems + 1;
}

/* Takes the item out of its list; returns how many items the list keeps. */
static inline __attribute__((always_inline)) UBaseType_t
prvListRemove(ListItem_t *const pxItemToRemove) {
  List_t *const pxList = static_cast<List_t *>(pxItemToRemove->pvContainer);
  pxItemToRemove->pxNext->pxPrevious = pxItemToRemove->pxPrevious;
  pxItemToRemove->pxPrevious->pxNext = pxItemToRemove->pxNext;
  /* A walk in progress continues with the removed item's successor. */
  if (pxList->pxIndex == pxItemToRemove)
    pxList->pxIndex = pxItemToRemove->pxPrevious;
  pxItemToRemove->pvContainer = nullptr;
  pxList->uxNumberOfItems = pxList->uxNumberOfItems - 1;
  return pxList->uxNumberOfItems;
}

#endif /* LIST_OPS_H */
