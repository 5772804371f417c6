#pragma once
// The printf flavour that the compiler checks format strings against. With
// mingw-w64, plain "printf" means msvcrt's, which knows no %zu; the Windows
// build uses mingw's C99 printf family, so the checks follow GNU's.

#if defined(__MINGW32__)
#define TARNWICK_PRINTF_ARCHETYPE gnu_printf
#else
#define TARNWICK_PRINTF_ARCHETYPE printf
#endif
