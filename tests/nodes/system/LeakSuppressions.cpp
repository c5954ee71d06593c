// libgit2 1.5 leaks the PCRE2 match data of a regular expression that did not match (its config
// and attribute lookups use them), and with it configuration snapshot entries when
// git_submodule_update clones a submodule. Both reproduce with libgit2 alone, so LeakSanitizer
// ignores them here. Full stacks (slow unwinding) let the suppressions name the calls instead of
// hiding every allocation libgit2 makes: a repository handle we fail to free is still reported.
// The hooks are exported so the sanitizer runtime finds them (the project's symbols are hidden).
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    // The snapshot's entries hang off the configuration files it opened: config_file_open.
    return "leak:git_regexp_match\n"
           "leak:git_repository_config_snapshot\n"
           "leak:config_file_open\n";
}
