#include "TestBoard.h"
