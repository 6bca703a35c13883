/* A plug-in library for the object-factory tests that lacks the calibration registration export. Its other
 * exports end the process when called, so a test that survives shows that none was called. */
#include <stdlib.h>

#define EXPORT __attribute__((visibility("default")))

EXPORT void InitAssemblyResolve(void)
{
    abort();
}

EXPORT void* CreateTQFPelnoFactory(const void* text)
{
    (void)text;
    abort();
}

EXPORT void DeleteTQFPelnoFactory(void* factory)
{
    (void)factory;
    abort();
}
