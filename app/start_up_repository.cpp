#include "app/start_up_repository.h"

#include "framework/profile_paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace sorvane {

namespace {

// A name the text form keeps whole: decoding and encoding it again gives the same bytes.
Start_up_repository from_name(const QByteArray& name)
{
    const QString path = QFile::decodeName(name);
    return {path, QFile::encodeName(path) != name};
}

// The current directory's bytes; empty when it cannot be read, such as when it went away.
QByteArray current_directory_name()
{
    QByteArray name(4096, Qt::Uninitialized);
    while (!::getcwd(name.data(), size_t(name.size()))) {
        if (errno != ERANGE || name.size() > (1 << 20))
            return {};
        name.resize(name.size() * 2);
    }
    return QByteArray(name.constData());
}

Start_up_repository current_directory()
{
    const QByteArray name = current_directory_name();
    // A directory that went away is the probe's to report.
    if (name.isEmpty())
        return Start_up_repository{QDir::currentPath(), false};
    return from_name(name);
}

// A relative name is opened in the current directory, whose bytes must be text as well.
Start_up_repository from_argument(const QByteArray& argument)
{
    const Start_up_repository repository = from_name(argument);
    if (argument.startsWith('/'))
        return repository;
    const QByteArray directory = current_directory_name();
    if (directory.isEmpty())
        return repository;
    const Start_up_repository resolved = from_name(directory + '/' + argument);
    if (!resolved.name_unreadable)
        return repository;
    return {QDir::cleanPath(resolved.path), true};
}

}

std::optional<Start_up_repository> start_up_repository(int argc, const char* const* argv, QString* error)
{
    if (error)
        error->clear();
    const char* repository = nullptr;
    bool options_end = false;
    for (int i = 1; argv && i < argc; ++i) {
        const char* argument = argv[i];
        if (!argument)
            continue;
        if (!options_end && std::strcmp(argument, "--") == 0) {
            options_end = true;
            continue;
        }
        if (!options_end && argument[0] == '-' && argument[1] != '\0') {
            // The only option here with a separate value; Qt's parser has refused every option it does not
            // know, and its own and the profile's are normally taken out already.
            if (std::strcmp(argument, k_user_data_dir_argument) == 0)
                ++i;
            continue;
        }
        if (repository) {
            if (error)
                *error = QStringLiteral("Only one repository may be given; the argument \"%1\" is left over.")
                             .arg(QFile::decodeName(argument));
            return std::nullopt;
        }
        repository = argument;
    }
    if (!repository)
        return current_directory();
    return from_argument(QByteArray(repository));
}

QString unreadable_path_name_text(const QString& shown_path)
{
    return QStringLiteral("The name of the path cannot be read as text (it is not UTF-8), so it cannot be "
                          "opened: %1")
        .arg(shown_path);
}

}
