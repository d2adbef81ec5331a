/*
 * Checks that a document cannot move onto a file that another open document holds, and that a load
 * is refused in the middle of a bookmark change. open_pair sets up two sessions and then makes the
 * path of the first lead to the file of the second. Each road is a callable that tries to read
 * that path again, after which the first session must be unchanged and the second still able to
 * save.
 */
#include "tests/text/bookmark_change_hook.h"
#include "tests/text/manager_fixture.h"

#include <QPointer>

#include <functional>

namespace text_test {
namespace {

const QString owned_elsewhere = QStringLiteral("The file cannot be read.");

// Two documents open at different paths; then the first one's folder is replaced by a link to the
// second one's, so that re-resolving the first path lands on the second document's file.
class Document_path_ownership_test : public Manager_fixture {
protected:
    struct Pair {
        QPointer<QVX_text_document_session> first;
        QPointer<QVX_text_document_session> second;
        QString first_path;
    };

    Pair open_pair(const QString& name)
    {
        const QString other = path(name + QStringLiteral("/other"));
        const QString real = path(name + QStringLiteral("/real"));
        EXPECT_TRUE(QDir().mkpath(other) && QDir().mkpath(real));
        // The two files differ in content, so text taken from the wrong one would show.
        const QString first_path = write(name + QStringLiteral("/other/a.txt"), "alpha\n");
        write(name + QStringLiteral("/real/a.txt"), "bravo, longer\n");
        // Both documents are opened while the folders are still separate; after the swap the two
        // paths would already lead to one file.
        Pair pair{open_document(first_path), open_document(QDir(real).filePath(QStringLiteral("a.txt"))),
                  first_path};
        EXPECT_TRUE(pair.first && pair.second);
        // The folder has to go first, since a link cannot be created over an existing name.
        // Afterwards other/a.txt resolves to real/a.txt.
        EXPECT_TRUE(QDir(other).removeRecursively());
        EXPECT_TRUE(QFile::link(real, other));
        return pair;
    }
};

TEST_F(Document_path_ownership_test, re_resolving_onto_another_open_document_s_file_is_refused_on_every_road)
{
    using Road = std::function<bool(QVX_text_document_session&)>;
    const std::pair<const char*, Road> roads[] = {
        {"reload",
         [&](QVX_text_document_session& session) {
             return reload(first_view(session)).value(QStringLiteral("success")).toBool();
         }},
        {"discard",
         [&](QVX_text_document_session& session) {
             // The edit gives the discard something to throw away. As the discard is refused, the
             // text must stay "alpha\nedit\n".
             append(session, "edit\n");
             return manager->discard_text_document(session.document_id());
         }},
        {"load",
         [&](QVX_text_document_session& session) {
             QString code;
             // The session loads its own path: the string is the same as before, but it now leads
             // to the other file.
             const bool loaded = session.load_from_path(session.file_path(), &code);
             EXPECT_EQ(code, QStringLiteral("file_unavailable"));
             return loaded;
         }},
    };
    for (const auto& [name, road] : roads) {
        SCOPED_TRACE(name);
        // Each road gets folders of its own, so the link made for one does not disturb the next.
        const Pair pair = open_pair(QString::fromLatin1(name));
        ASSERT_TRUE(pair.first && pair.second);
        const QByteArray before = pair.first->document_bytes();

        EXPECT_FALSE(road(*pair.first));
        ASSERT_TRUE(pair.first && pair.second);
        EXPECT_EQ(pair.first->file_path(), pair.first_path);
        EXPECT_TRUE(pair.first->document_bytes().startsWith(before)) << "the text stays as it was";
        EXPECT_TRUE(pair.first->error_text().contains(owned_elsewhere))
            << pair.first->error_text().toStdString();

        // The refused attempt must not have taken the file away from the second session, so an
        // edit there still has to reach the disk.
        append(*pair.second, "kept\n");
        const QVariantMap saved = save(first_view(*pair.second));
        EXPECT_TRUE(saved.value(QStringLiteral("saved")).toBool())
            << saved.value(QStringLiteral("error")).toString().toStdString();
        EXPECT_EQ(read(pair.second->file_path()), "bravo, longer\nkept\n");
    }
}

TEST_F(Document_path_ownership_test, a_load_asked_for_during_a_bookmark_change_is_refused)
{
    manager->set_bookmarks_enabled(true);
    manager->set_text_save_admission(true);
    QPointer<QVX_text_document_session> session = open_document(write(QStringLiteral("a.txt"), "one\ntwo\n"));
    ASSERT_TRUE(session);
    const QString other = write(QStringLiteral("b.txt"), "other\n");
    // Both values start as the opposite of a quiet pass: if the callback never ran, loaded would
    // stay true and the test would fail.
    bool loaded = true;
    QString code = QStringLiteral("untouched");
    during_bookmark_change(*session, 1, [&] { loaded = session->load_from_path(other, &code); });
    ASSERT_TRUE(session);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(code, QStringLiteral("untouched")) << "a refusal reports nothing";
    EXPECT_EQ(session->file_path(), path(QStringLiteral("a.txt")));
    EXPECT_EQ(session->document_bytes(), "one\ntwo\n");
}

}
}
