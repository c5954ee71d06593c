#pragma once

// Whether a file reader or writer follows a symbolic link at the path it is given. Most files of
// the program are followed, so a user may keep them elsewhere; a file that must stay where it is
// (the secret store's) refuses a link rather than reading or writing wherever it leads.
enum class FileLinks
{
    Follow,
    Refuse,
};
