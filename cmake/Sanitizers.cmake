# Sanitized builds are test builds: -O1 with line tables only (what the sanitizers' reports need)
# compiles the template-heavy sources about twice as fast as -O2 -g. UBSan's null and alignment
# checks are left out: they double the cost of every pointer use in the JSON library's templates,
# and a null dereference still stops the test under ASan with its stack.
if(VESK_SANITIZE STREQUAL "address")
  add_compile_options(-O1 -g1 -fsanitize=address,undefined -fno-sanitize=null,alignment -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VESK_SANITIZE STREQUAL "thread")
  add_compile_options(-O1 -g1 -fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VESK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VESK_SANITIZE must be address, thread or empty (got '${VESK_SANITIZE}')")
endif()
