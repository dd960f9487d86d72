# A test that cannot run here because a tool it needs is missing: it is
# still listed, ctest reports it as skipped with the reason, and configuring
# says so too. scripts/setup-deps installs every such tool.
function(wb_skipped_test name reason)
  message(STATUS "${name} will be skipped: ${reason}")
  add_test(NAME ${name} COMMAND sh -c "echo \"$0\"; exit 77" "${name} skipped: ${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
