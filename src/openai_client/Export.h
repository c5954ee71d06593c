#pragma once

// The program exports the client library's public operations for plugins, while the rest of the
// project's symbols stay hidden: every public class and free function of the library carries this.
#define AICLIENT_API __attribute__((visibility("default")))
