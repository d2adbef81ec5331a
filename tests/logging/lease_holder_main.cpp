#include "logging/fatal_diagnostics.h"
#include "logging/qvx_logger.h"

#include <QCoreApplication>
#include <QLockFile>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

// Second process for the log file lease tests. Holds what it was asked to hold until its standard input
// closes.
//   logger <directory>   the logger opens its leased file there; prints its path
//   lock <path>...       takes plain leases on the given lock file paths; prints "ready"
//   lose-lease <directory> off|release
//                        with the process handlers installed, the logger opens its leased file there and
//                        prints its path; after one line on standard input it closes the file (switching file
//                        output off or releasing for exit) and prints "finished"
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    std::vector<std::unique_ptr<QLockFile>> leases;
    if (arguments.size() == 4 && arguments[1] == "lose-lease") {
        qvx_install_terminate_handlers();
        QVX_logger* logger = QVX_logger::instance();
        logger->set_log_file_policy(arguments[2], "holder");
        logger->log(Log_entry::info, "holding", 0);
        std::printf("%s\n", logger->get_log_file_path().toUtf8().constData());
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        if (arguments[3] == "off")
            logger->set_file_logging_enabled(false);
        else
            logger->release_for_exit();
        std::printf("finished\n");
        std::fflush(stdout);
        return 0;
    }
    if (arguments.size() == 3 && arguments[1] == "logger") {
        QVX_logger* logger = QVX_logger::instance();
        logger->set_log_file_policy(arguments[2], "holder");
        logger->log(Log_entry::info, "holding", 0);
        std::printf("%s\n", logger->get_log_file_path().toUtf8().constData());
    } else if (arguments.size() >= 3 && arguments[1] == "lock") {
        for (qsizetype i = 2; i < arguments.size(); ++i) {
            auto lease = std::make_unique<QLockFile>(arguments[i]);
            lease->setStaleLockTime(0);
            if (!lease->tryLock(0))
                return 3;
            leases.push_back(std::move(lease));
        }
        std::printf("ready\n");
    } else {
        return 2;
    }
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
