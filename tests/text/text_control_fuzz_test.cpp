/*
 * Feeds damaged cursors and odd argument maps to the two listings and checks how they answer. The
 * set-up opens documents and sets live and closed bookmarks; the test then pages through both
 * listings to fill a pool of real cursors, which the generators draw from and damage. A call may
 * succeed with a well-formed page that fits the reply limit, or fail with one of a fixed set of
 * codes and no payload. Every random choice comes from one seeded generator, so a failing round
 * comes back on the next run.
 */
#include "tests/text/cursor_text_mutation.h"
#include "tests/text/text_control_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <limits>
#include <random>

namespace text_test {
namespace {

// Cursors and argument maps as a hostile caller might send them: the listings answer with their own codes.
class Text_control_fuzz_test : public Text_control_fixture {
protected:
    void SetUp() override
    {
        Text_control_fixture::SetUp();
        const QList<QVX_text_document_session*> sessions =
            open_all({write(QStringLiteral("a.txt"), numbered_lines(30)),
                      write(QStringLiteral("b.txt"), "caf\xc3\xa9\r\n\xf0\x9f\x98\x80\n"),
                      write(QStringLiteral("c.txt"), numbered_lines(5000))});
        for (const int line : {1, 9, 30})
            sessions.at(0)->set_bookmark(line, true);
        sessions.at(1)->set_bookmark(2, true);
        sessions.at(2)->set_bookmark(4800, true);
        // A second view of the first document gives the model more rows than there are documents.
        manager->open_text_view(sessions.at(0)->document_id());
        // These files are written but not opened, so their bookmarks go into the closed catalogue
        // and their identities serve the identity filter.
        for (const char* name : {"x.txt", "y.txt"}) {
            const QString file = write(QString::fromLatin1(name), numbered_lines(3));
            manager->set_closed_bookmark(file, {}, 2, true, std::nullopt);
            identities.append(manager->bookmark_identity_for_path(file));
        }
        for (QVX_text_document_session* session : sessions)
            handles.append(handle_of(*session));
    }

    // Draws a value of a wrong type, out of range, or right for some other field. Needs handles
    // and identities filled, because the last two choices take a remainder by their sizes.
    QVariant hostile_value()
    {
        switch (random() % 12) {
        case 0:
            // Gives -70 to 69. The cast comes before the subtraction, which would otherwise wrap
            // round in unsigned arithmetic.
            return int(random() % 140) - 70;
        case 1:
            return double(random()) * 1e12;
        case 2:
            return -1.5;
        case 3:
            return std::numeric_limits<double>::infinity();
        case 4:
            // This is 2 to the power 64, one more than a quint64 can hold.
            return QStringLiteral("18446744073709551616");
        case 5:
            return QString::number(random() % 50);
        case 6:
            return bool(random() % 2);
        case 7:
            return QVariant();
        case 8:
            return QVariantList{int(random() % 5)};
        case 9:
            return QVariantMap{{QStringLiteral("row"), 1}};
        case 10:
            return handles.value(int(random() % handles.size()));
        default:
            return identities.value(int(random() % identities.size()));
        }
    }

    // A cursor from a real page, damaged as text or in one decoded field.
    QString mutated_cursor()
    {
        // The pool must not be empty here, or the remainder divides by zero.
        QString text = cursors.value(int(random() % cursors.size()));
        // Half of the draws change one decoded field and encode the state again, so that the
        // Base64 and the JSON stay well formed and the value itself has to be judged. The other
        // half damage the text.
        if (random() % 2) {
            QJsonObject state = QJsonDocument::fromJson(
                                    QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding))
                                    .object();
            static const char* keys[] = {"row",
                                         "line",
                                         "after_line",
                                         "after_identity",
                                         "phase",
                                         "kind",
                                         "model_revision",
                                         "closed_revision",
                                         "line_revision",
                                         "catalog_revision",
                                         "annotation_revision",
                                         "identity"};
            // insert() also adds a key the cursor did not have, such as after_line in a cursor of
            // the document listing.
            state.insert(QLatin1String(keys[random() % std::size(keys)]),
                         QJsonValue::fromVariant(hostile_value()));
            return QString::fromLatin1(
                QJsonDocument(state)
                    .toJson(QJsonDocument::Compact)
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        }
        // Mixes characters of the URL-safe alphabet with those of standard Base64, padding, a dot
        // and a letter outside ASCII.
        static const QString alphabet = QStringLiteral("AZaz09-_+/=.\u00e9");
        mutate_cursor_text(text, random, alphabet);
        return text;
    }

    // Mostly well-formed maps, so that most calls get past validation into the listing.
    QVariantMap arguments(bool bookmarks)
    {
        QVariantMap map;
        if (random() % 2)
            map.insert(QStringLiteral("limit"),
                       random() % 5 ? QVariant(1 + int(random() % 64)) : hostile_value());
        // Three calls in four carry a cursor: of these, eight in ten are damaged, one is real and
        // one is an arbitrary value.
        if (random() % 4) {
            const int kind = int(random() % 10);
            map.insert(QStringLiteral("cursor"), kind < 8 ? QVariant(mutated_cursor())
                                                 : kind == 8
                                                     ? QVariant(cursors.value(int(random() % cursors.size())))
                                                     : hostile_value());
        }
        // The two filters are never sent together: a quarter of the bookmark calls name a handle,
        // and a quarter of the others an identity.
        if (bookmarks && random() % 4 == 0)
            map.insert(QStringLiteral("document_handle"),
                       random() % 4 ? QVariant(handles.value(int(random() % handles.size())))
                                    : hostile_value());
        else if (bookmarks && random() % 4 == 0)
            map.insert(QStringLiteral("identity"),
                       random() % 4 ? QVariant(identities.value(int(random() % identities.size())))
                                    : hostile_value());
        if (random() % 20 == 0)
            map.insert(QStringLiteral("line"), hostile_value());
        return map;
    }

    // The fixed seed makes every run draw the same sequence. One more or one fewer draw anywhere
    // shifts all the later ones.
    std::mt19937 random{20261216};
    QStringList handles;
    QStringList identities;
    QStringList cursors;
};

// Collects cursors first, then sends 4000 generated calls, taking the two listings in turn.
TEST_F(Text_control_fuzz_test, mutated_cursors_and_arguments_get_only_the_listing_codes)
{
    const QStringList actions{QStringLiteral("list_documents"), QStringLiteral("list_bookmarks")};
    // Real cursors from both listings, page by page, to mutate.
    for (const QString& action : actions) {
        // One row a page gives the most cursors. Inside this loop the map hides the member
        // function of the same name, which the rounds below call.
        QVariantMap arguments{{QStringLiteral("limit"), 1}};
        for (int page = 0; page < 12; ++page) {
            const QVariantMap answered = answer(action, arguments);
            const QString next = answered.value(QStringLiteral("next_cursor")).toString();
            if (next.isEmpty())
                break;
            cursors.append(next);
            arguments.insert(QStringLiteral("cursor"), next);
        }
    }
    // Three documents and seven bookmarks at one row a page leave at least two and six cursors,
    // eight in all. Stopping here also keeps mutated_cursor() from an empty pool.
    ASSERT_GT(cursors.size(), 6);

    const QSet<QString> codes{QStringLiteral("stale"),
                              QStringLiteral("bad_arguments"),
                              QStringLiteral("payload_too_large"),
                              QStringLiteral("unavailable"),
                              QStringLiteral("deadline_expired"),
                              QStringLiteral("invalid_offset"),
                              QStringLiteral("invalid_utf8"),
                              QStringLiteral("invalid_line"),
                              QStringLiteral("unknown_identity"),
                              QStringLiteral("invalid_arguments")};
    int answered = 0;
    for (int round = 0; round < 4000; ++round) {
        const QString action = actions.at(round % 2);
        const QVariantMap sent = arguments(action == actions.at(1));
        const qvx::QVX_control_result result = call(action, sent);
        if (result.ok) {
            ++answered;
            const QVariantMap page = result.payload.toMap();
            const QString key =
                action == actions.at(0) ? QStringLiteral("documents") : QStringLiteral("bookmarks");
            // QVariantMap gives its keys in sorted order, and the row key sorts before "complete"
            // for bookmarks but after it for documents, so the expected list is sorted too.
            QStringList keys{QStringLiteral("complete"), key, QStringLiteral("next_cursor")};
            keys.sort();
            EXPECT_EQ(page.keys(), keys);
            EXPECT_TRUE(qvx::qvx_text_document_control_result_fits(result));
            const QString next = page.value(QStringLiteral("next_cursor")).toString();
            // Cursors from generated calls join the pool, so later rounds also start from states
            // made under other limits and filters. The cap bounds its growth.
            if (!next.isEmpty() && cursors.size() < 200)
                cursors.append(next);
            continue;
        }
        EXPECT_TRUE(codes.contains(result.error_code))
            << action.toStdString() << " answered " << result.error_code.toStdString() << " to "
            << QJsonDocument(QJsonObject::fromVariantMap(sent)).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_FALSE(result.payload.isValid());
    }
    // Without this the test would also pass if every call were refused.
    EXPECT_GT(answered, 0) << "some calls get through to a listing";
}

}
}
