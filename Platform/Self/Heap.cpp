/*
 * Asks glibc to hand freed heap pages back; elsewhere does nothing.
 */
#include "Platform/Self/Heap.h"

#include <malloc.h>

namespace Heap {

void giveBack()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

}
