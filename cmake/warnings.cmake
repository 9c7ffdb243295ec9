# Warnings for every build; as errors only in the developers' builds and CI
# (scripts/build, scripts/test), so that a packager's build on a newer
# compiler never fails on a warning it has not met yet.
option(KESTRAL_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(KESTRAL_WERROR)
  add_compile_options(-Werror)
endif()
