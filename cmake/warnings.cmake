# Every target of the project gets the same warning set; CI turns warnings into errors.
add_library(varonda_warnings INTERFACE)
target_compile_options(varonda_warnings INTERFACE -Wall -Wextra -Wshadow -Wconversion)
if(VARONDA_WERROR)
  target_compile_options(varonda_warnings INTERFACE -Werror)
endif()

if(VARONDA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
