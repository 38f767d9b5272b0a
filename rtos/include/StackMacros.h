/* Old name of stack_macros.h. */
#warning "StackMacros.h is deprecated: include stack_macros.h"
#include "stack_macros.h"
