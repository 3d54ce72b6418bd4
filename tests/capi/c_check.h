/* The check of the C test programs: report the failed condition and count it,
   then carry on, so one run lists every failure. main returns failures == 0. */
#ifndef QUILLO_TEST_C_CHECK_H
#define QUILLO_TEST_C_CHECK_H
#include <stdio.h>

static int failures = 0;
#define CHECK(cond)                                                            \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                        \
        }                                                                      \
    } while (0)

#endif
