#pragma once

#include <QString>

#include <optional>

namespace sorvane {

// The repository a view opens, as its command line names it.
struct Start_up_repository {
    QString path;
    // The bytes of the name are no UTF-8 text, so no QString names that directory: `path` is the name as it
    // can be shown, never one to open.
    bool name_unreadable = false;
};

// From the program's arguments once Qt and the profile option have taken theirs: the first argument that is
// not an option, else the current directory. An argument left over fails with the reason.
std::optional<Start_up_repository> start_up_repository(int argc, const char* const* argv, QString* error);

// The text a view shows for a repository whose name cannot be read, naming it as shown.
QString unreadable_path_name_text(const QString& shown_path);

}
