/* Old port selection macros: every port of this tree is chosen by the build
   through its include directory, so nothing is selected here. */
#ifndef DEPRECATED_DEFINITIONS_H
#define DEPRECATED_DEFINITIONS_H
#endif /* DEPRECATED_DEFINITIONS_H */
