// The icon font, linked into the program's read-only data.
#ifndef LANTO_ICON_FONT
#error "LANTO_ICON_FONT names the font file"
#endif

__asm__(
    ".section .rodata\n"
    ".global lanto_icon_font_begin\n"
    ".global lanto_icon_font_end\n"
    ".balign 16\n"
    "lanto_icon_font_begin:\n"
    ".incbin \"" LANTO_ICON_FONT
    "\"\n"
    "lanto_icon_font_end:\n"
    ".previous\n");
