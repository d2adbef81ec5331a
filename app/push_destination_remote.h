#pragma once

#include "git/git_command.h"

#include <QList>
#include <QString>

// A push destination handed to git as a one-off remote defined in git's environment, so that neither the URL
// nor a password written into it reaches any command line: git names the remote, and git's helper programs
// get the URL without its password, which a credential helper of this run answers from the environment.
namespace sorvane {

struct Push_destination_remote {
    QString name;
    QList<Git_config_entry> config;
};

// url_key is "url" for listing and "pushurl" for pushing.
Push_destination_remote push_destination_remote(const QString& url, const QString& name,
                                                const QString& url_key);

// The URL as git's helper programs will see it: the password of its user information removed.
QString url_without_password(const QString& url);

}
