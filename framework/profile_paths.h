#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace sorvane {

inline constexpr char k_user_data_dir_argument[] = "--user-data-dir";
inline constexpr char k_default_persistent_subdir[] = "Brannoway/Sorvane";

// Where the profile lives: the platform's own locations (all paths empty), or one canonical directory tree
// chosen with "--user-data-dir".
class Profile_paths {
public:
    Profile_paths() = default;
    Profile_paths(QString root_directory, QString config_directory, QString data_directory,
                  QString local_data_directory, QString cache_directory, QString runtime_directory,
                  QString settings_directory);

    static Profile_paths defaults();
    // Creates and checks the tree below an absolute directory.
    static std::optional<Profile_paths> from_user_data_directory(const QString& directory, QString* error);

    bool overridden() const { return overridden_; }
    const QString& root_directory() const { return root_directory_; }
    const QString& config_directory() const { return config_directory_; }
    const QString& data_directory() const { return data_directory_; }
    const QString& local_data_directory() const { return local_data_directory_; }
    const QString& cache_directory() const { return cache_directory_; }
    const QString& runtime_directory() const { return runtime_directory_; }
    const QString& settings_directory() const { return settings_directory_; }

    bool configure_qsettings(QString* error) const;
    // The framework's persistence identity: absolute for an overridden profile, relative otherwise.
    QString qvx_persistent_subdir() const;
    QString effective_data_directory() const;
    // Where unsaved text documents keep their recovery drafts: inside the profile's data.
    QString recovery_draft_directory() const;
    bool configure_qml_disk_cache(QString* error) const;

private:
    bool overridden_ = false;
    QString root_directory_;
    QString config_directory_;
    QString data_directory_;
    QString local_data_directory_;
    QString cache_directory_;
    QString runtime_directory_;
    QString settings_directory_;
};

class Profile_command_line {
public:
    Profile_command_line(Profile_paths paths, QList<int> consumed_argument_indices)
        : paths_(std::move(paths)), consumed_argument_indices_(std::move(consumed_argument_indices))
    {
    }

    const Profile_paths& paths() const { return paths_; }
    // Positions in the process argument vector taken by the profile option, in the order found.
    const QList<int>& consumed_argument_indices() const { return consumed_argument_indices_; }

private:
    Profile_paths paths_;
    QList<int> consumed_argument_indices_;
};

// Runs before the application object exists, so it reads the raw process arguments.
std::optional<Profile_command_line> parse_native_profile_command_line(int argc, const char* const* argv,
                                                                      QString* error, bool create);
std::optional<Profile_command_line> parse_profile_command_line(const QList<QString>& arguments,
                                                               QString* error, bool create);

// Removes the profile option from the vector so Qt's own parser never sees it.
bool consume_profile_arguments(int& argc, char** argv, const Profile_command_line& command_line,
                               QString* error);

// A program's start: reads the profile option (creating the profile), takes it out of the vector and points
// QSettings at the profile; nothing on failure, with the reason.
std::optional<Profile_command_line> take_profile_command_line(int& argc, char** argv, QString* error);

bool profile_help_requested(int argc, const char* const* argv);

}
