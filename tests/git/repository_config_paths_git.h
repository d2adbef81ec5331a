#pragma once

#include "tests/git/scoped_environment.h"
#include "tests/support/git_repository_fixture.h"

#include <QStandardPaths>

#include <memory>

namespace sorvane::test {

// Puts a "git" on PATH that answers "git var" for the configuration search paths, as git 2.42 and later do,
// and hands every other command to the real git. Debian 12's git 2.39 does not know these variables.
class Git_reporting_config_paths {
public:
    Git_reporting_config_paths()
    {
        const QString real_git = QStandardPaths::findExecutable(QStringLiteral("git"));
        scripts.write_script(
            QStringLiteral("git"),
            "previous=\n"
            "for argument in \"$@\"; do\n"
            "  if [ \"$previous\" = var ]; then\n"
            "    case \"$argument\" in\n"
            "      GIT_CONFIG_GLOBAL) echo \"$HOME/.config/git/config\"; echo \"$HOME/.gitconfig\" ;;\n"
            "      GIT_CONFIG_SYSTEM) exit 1 ;;\n"
            "      GIT_ATTR_SYSTEM) echo /etc/gitattributes ;;\n"
            "    esac\n"
            "    exit 0\n"
            "  fi\n"
            "  previous=$argument\n"
            "done\n"
            "exec '" +
                real_git.toUtf8() + "' \"$@\"\n");
        path = std::make_unique<Scoped_environment_variable>("PATH",
                                                             scripts.path().toUtf8() + ':' + qgetenv("PATH"));
    }

private:
    Script_directory scripts;
    std::unique_ptr<Scoped_environment_variable> path;
};

}
