# The hardening Debian builds its packages with, on every build that ships:
# fortified libc calls (they need the optimiser), stack protection, and a
# read-only relocation table bound at start. Sanitizer builds go without:
# fortification hides accesses from them.
if(NOT LANTO_SANITIZE)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection)
  add_compile_options($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
