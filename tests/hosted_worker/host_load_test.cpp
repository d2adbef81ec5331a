// What the worker host refuses to load, and that it refuses an untrusted library before mapping it.
#include "host_fixture.h"
#include "plugin_fixture.h"
#include "support/mapped_libraries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace hosted_worker_test {
namespace {

using qvx::Hosted_worker_state;

// A copy of the tp_minimal package in a fresh directory, so that its modes can be changed.
struct Package_copy {
    QTemporaryDir root;
    QString directory = root.filePath(QStringLiteral("package"));
    QString library = directory + QStringLiteral("/libtp_minimal.so");

    Package_copy()
    {
        QDir().mkpath(directory + QStringLiteral("/assets"));
        chmod(directory.toUtf8().constData(), 0755);
        QFile::copy(test_package("tp_minimal") + QStringLiteral("/qvx_package.json"),
                    directory + QStringLiteral("/qvx_package.json"));
        QFile::copy(test_library("tp_minimal"), library);
        chmod(library.toUtf8().constData(), 0755);
    }
};

TEST_F(hosted_worker_host, untrusted_libraries_are_refused_before_they_are_opened)
{
    constexpr const char* untrusted = "ERROR: Worker library is not a trusted file";
    const struct {
        const char* name;
        mode_t file_mode;
        mode_t directory_mode;
        bool directory_as_library;
        const char* reply;
    } cases[] = {
        {"group-writable file", 0775, 0755, false, untrusted},
        {"other-writable file", 0757, 0755, false, untrusted},
        {"group-writable directory", 0755, 0775, false, untrusted},
        {"other-writable directory", 0755, 0757, false, untrusted},
        {"a directory", 0755, 0755, true, untrusted},
        {"trusted file", 0755, 0755, false, "QVX_REMOTE_UI_INPUT_V2_ADDRESSED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Package_copy package;
        chmod(package.library.toUtf8().constData(), c.file_mode);
        chmod(package.directory.toUtf8().constData(), c.directory_mode);
        const QString path =
            c.directory_as_library ? package.directory + QStringLiteral("/assets") : package.library;
        EXPECT_EQ(host->load_worker(path.toStdString(), 7, 3, false), c.reply);
        if (c.reply == untrusted) {
            EXPECT_EQ(host->worker_state(), Hosted_worker_state::failed);
            EXPECT_FALSE(library_is_mapped(package.library)) << "its constructors must not have run";
        }
        EXPECT_EQ(host->identity()->session_id, 7u);
        ASSERT_EQ(host->unload_in_process(), "");
    }
}

// Plug-ins and family adapters alike are judged by the file a path leads to: a link in a trusted directory to
// a library in a writable one is refused, a link lying in a writable directory to a trusted library loads
// that library, and what loads is the file that was judged.
TEST_F(hosted_worker_host, a_link_is_judged_by_the_library_it_leads_to)
{
    enum class Kind { plugin, adapter };
    const struct {
        const char* name;
        Kind kind;
        mode_t library_directory_mode;
        mode_t link_directory_mode; // 0: the library is named directly
        bool loads;
    } cases[] = {
        {"plug-in linked from a trusted directory into a writable one", Kind::plugin, 0775, 0755, false},
        {"adapter linked from a trusted directory into a writable one", Kind::adapter, 0775, 0755, false},
        {"adapter in a writable directory", Kind::adapter, 0757, 0, false},
        {"plug-in linked from a writable directory", Kind::plugin, 0755, 0777, true},
        {"adapter linked from a writable directory", Kind::adapter, 0755, 0777, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Package_copy package;
        QString library = package.library;
        if (c.kind == Kind::adapter) {
            library = package.directory + QStringLiteral("/libta_family.so");
            ASSERT_TRUE(QFile::copy(QString::fromStdString(adapter("ta_family")), library));
            chmod(library.toUtf8().constData(), 0755);
        }
        chmod(package.directory.toUtf8().constData(), c.library_directory_mode);
        QString path = library;
        if (c.link_directory_mode != 0) {
            // The link's directory holds the manifest too: a plug-in's package is where its path names it.
            const QString links = package.root.filePath(QStringLiteral("links"));
            ASSERT_TRUE(QDir().mkpath(links));
            ASSERT_TRUE(QFile::copy(package.directory + QStringLiteral("/qvx_package.json"),
                                    links + QStringLiteral("/qvx_package.json")));
            path = links + QStringLiteral("/") + QFileInfo(library).fileName();
            ASSERT_TRUE(QFile::link(library, path));
            chmod(links.toUtf8().constData(), c.link_directory_mode);
        }
        const std::string reply =
            c.kind == Kind::plugin
                ? host->load_worker(path.toStdString(), 7, 3, false)
                : host->load_family_worker(path.toStdString(), "",
                                           R"({"remote_ui_input_protocol_version":2})", 7, 3, false);
        if (c.loads) {
            EXPECT_EQ(reply.rfind("ERROR", 0), std::string::npos) << reply;
            EXPECT_TRUE(library_is_mapped(library));
        } else {
            EXPECT_EQ(reply, "ERROR: Worker library is not a trusted file");
            EXPECT_EQ(host->worker_state(), Hosted_worker_state::failed);
            EXPECT_FALSE(library_is_mapped(library)) << "its constructors must not have run";
        }
        ASSERT_EQ(host->unload_in_process(), "");
        chmod(package.directory.toUtf8().constData(), 0755);
    }
}

TEST_F(hosted_worker_host, a_relative_path_is_refused_without_reading_the_working_directory)
{
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(test_package("tp_minimal")));
    for (const char* path :
         {"libtp_minimal.so", "./libtp_minimal.so", "", "../tp_minimal/libtp_minimal.so"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(host->load_worker(path, 7, 3, false), "ERROR: Worker library path must be absolute");
        EXPECT_EQ(host->worker_state(), Hosted_worker_state::failed);
        ASSERT_EQ(host->unload_in_process(), "");
    }
    QDir::setCurrent(previous);
}

TEST_F(hosted_worker_host, load_refusals_of_the_package_and_the_plugin)
{
    const struct {
        std::string path;
        std::string reply;
    } cases[] = {
        {library("tp_bad_abi"), "ERROR: qvx_plugin_descriptor_t abi_revision is unsupported"},
        {library("tp_no_create"), "ERROR: missing qvx_create export"},
        {QString(test_package("tp_minimal") + QStringLiteral("/missing.so")).toStdString(),
         "ERROR: Worker library is not a trusted file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(host->load_worker(c.path, 7, 3, false), c.reply);
        EXPECT_EQ(host->worker_state(), Hosted_worker_state::failed);
        ASSERT_EQ(host->unload_in_process(), "");
    }
}

}
}
