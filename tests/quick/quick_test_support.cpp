/*
 * Prepares each engine of a QML test run and lends the tests a few helpers that need C++. One
 * object serves the whole run, so the log texts it gathers from its construction on carry over
 * from one engine to the next until a test clears them.
 */
#include "tests/quick/qml_registrations.h"
#include "tests/quick/quick_test_support.h"

#include "framework/qvx_startup_objects.h"
#include "logging/qvx_logger.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

namespace sorvane::test {
namespace {

bool write_file(const QString& path, const QString& text)
{
    QFile file(path);
    // Compares bytes, not characters: "é" is one character but two bytes in UTF-8. The file is
    // closed on return, so git reads the whole content.
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

}

Quick_test_support::Quick_test_support(QVX_manager_base* manager) : manager_(manager)
{
    connect(QVX_logger::instance(), &QVX_logger::entry_recorded, this,
            [this](const Log_entry& entry) { logged_texts_.append(entry.text); });
}

QStringList Quick_test_support::logged_texts() const
{
    return logged_texts_;
}

void Quick_test_support::clear_logged_texts()
{
    logged_texts_.clear();
}

void Quick_test_support::delete_object(QObject* object) const
{
    // The caller must not use the object afterwards; null does nothing.
    delete object;
}

QString Quick_test_support::git_diff_no_index(const QString& old_name, const QString& old_text,
                                              const QString& new_name, const QString& new_text) const
{
    // Removed with both files when the function returns.
    QTemporaryDir directory;
    if (!write_file(QDir(directory.path()).filePath(old_name), old_text) ||
        !write_file(QDir(directory.path()).filePath(new_name), new_text))
        return QString();
    QProcess git;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps the machine's and the user's git settings, such as colours or prefixes, out of the
    // output.
    environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    git.setProcessEnvironment(environment);
    git.setWorkingDirectory(directory.path());
    // The large context puts the whole file into the diff: one changed line in a file of 200 still
    // shows all 200. The names are relative to the working directory, so the scratch path stays
    // out of the headers.
    git.start(QStringLiteral("git"),
              {QStringLiteral("diff"), QStringLiteral("--no-index"), QStringLiteral("--unified=1000000"),
               QStringLiteral("--"), old_name, new_name});
    // Exit status 1 only says that the files differ.
    if (!git.waitForFinished(60000) || git.exitStatus() != QProcess::NormalExit || git.exitCode() > 1)
        return QString();
    return QString::fromUtf8(git.readAllStandardOutput());
}

// Qt Quick Test calls this slot by its name, so it must keep that name and signature.
void Quick_test_support::qmlEngineAvailable(QQmlEngine* engine)
{
    initialize_engine_qml_runtimes(*engine);
    // Suites about a host that published nothing ask for a bare engine.
    if (!qEnvironmentVariableIsSet("SORVANE_QUICK_TEST_WITHOUT_START_UP_OBJECTS"))
        qvx_wire_startup_context_properties(engine, manager_);
    engine->rootContext()->setContextProperty(QStringLiteral("quick_test_support"), this);
}

}
