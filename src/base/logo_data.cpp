// The program's logo, linked into its read-only data.
#ifndef LANTO_LOGO_PNG
#error "LANTO_LOGO_PNG names the logo file"
#endif

__asm__(
    ".section .rodata\n"
    ".global lanto_logo_png_begin\n"
    ".global lanto_logo_png_end\n"
    ".balign 16\n"
    "lanto_logo_png_begin:\n"
    ".incbin \"" LANTO_LOGO_PNG
    "\"\n"
    "lanto_logo_png_end:\n"
    ".previous\n");
