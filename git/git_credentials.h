#pragma once

#include "git/process_options.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// The system never sees a credential: git's own machinery asks, and git's answer is zeroed unread.
namespace sorvane {

enum class Git_credential_prompt_result : std::int32_t {
    answered = 0,
    declined = 1,
    unavailable = 2,
};

// Whether a git run that exited on its own with a failure said that it wanted credentials.
bool git_failure_reports_authentication_required(const Git_process_result& result);

// "-c credential.helper=" followed by one "-c credential.helper=<helper>" per distinct configured helper,
// or nothing when no helper is configured or the lookup fails.
QStringList distinct_credential_helper_arguments(const QString& repository);

// Whether a configured helper already holds an answer, asked without any interaction.
bool stored_credential_answers_for(const QString& repository, const QStringList& helper_arguments,
                                   const QByteArray& request, const std::function<bool()>& cancel);

// One prompt at a time across the process. The request carries only the protocol, the host and the user name.
Git_credential_prompt_result prompt_for_git_credentials(const QString& repository, const QString& host,
                                                        const QString& username,
                                                        std::function<bool()> cancel);

}
