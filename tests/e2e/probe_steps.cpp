/*
 * Drives a Qt Quick window through textual steps such as "click:name=text", using synthetic input
 * and property reads. After the first frame, run_next() takes a step and run_step() splits it at
 * the colon and dispatches it; finish_step() then lets the event loop and a frame pass before the
 * next one. Steps that may have to wait (wait, settle and the clicks) go through when_ready(),
 * which leads to finish_step() or fail(). The first failure latches failed_, after which
 * run_next() and finish_step() do nothing.
 */
#include "tests/e2e/probe_steps.h"

#include "tests/e2e/probe_items.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeySequence>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace sorvane::probe {
namespace {

// The timeout messages spell this limit out as "30 s", so the two must change together.
constexpr int k_wait_limit_ms = 30000;
// Bounds the wait for a frame, which the window draws at once unless it has nothing to show.
constexpr int k_frame_limit_ms = 5000;
// Passed as a plain int to positionViewAtIndex; this mode scrolls only as far as needed to bring
// the whole row into view.
constexpr int k_list_view_contain = 4;

void print_line(const QJsonArray& value)
{
    std::fputs(QJsonDocument(value).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    // Standard output to a pipe is block buffered, so without the flush a reader would not see the
    // line until much later.
    std::fflush(stdout);
}

void print_string(const QString& text)
{
    // A bare JSON string: the one element of a compact array, without the brackets.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // For the text a the array is ["a"], 5 bytes; starting at byte 1 and writing 3 leaves "a" with
    // its quotes.
    std::fwrite(array.constData() + 1, 1, size_t(array.size() - 2), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Types text into the focused item, one key click a character.
void type_text(QWindow* window, const QString& text)
{
    for (const QChar character : text) {
        const QChar upper = character.toUpper();
        // Qt's key codes for printable ASCII equal the upper-case character codes, so 'a' is sent
        // as Key_A with the text "a". Other characters have no such code and travel in the text
        // alone.
        const auto key = upper.unicode() < 0x80 ? Qt::Key(upper.unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, window, key, QString(character), Qt::NoModifier);
    }
}

// Whether an animation of the item or of an item below it runs.
bool animation_running_below(const QQuickItem* item)
{
    // findChildren() follows QObject ownership while childItems() follows the visual tree. An
    // item's visual parent need not be its owner, so both are walked.
    for (const QObject* object : item->findChildren<QObject*>()) {
        if (object->inherits("QQuickAbstractAnimation") && object->property("running").toBool())
            return true;
    }
    const QList<QQuickItem*> children = item->childItems();
    return std::any_of(children.begin(), children.end(), animation_running_below);
}

// Notes the item that holds the first press when its release arrives: the item that took the press.
class Press_taker : public QObject {
public:
    explicit Press_taker(QQuickWindow* window) : window_(window) { window->installEventFilter(this); }
    ~Press_taker() override
    {
        if (window_)
            window_->removeEventFilter(this);
    }

    QPointer<QQuickItem> taker;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The filter runs before the window handles the release, when the grabber is still set;
        // after the click has returned it would be gone. Only the first release counts, since a
        // double click sends two.
        if (event->type() == QEvent::MouseButtonRelease && !released_) {
            released_ = true;
            taker = window_->mouseGrabberItem();
        }
        // The event must go on to the window, or the click would never complete.
        return false;
    }

private:
    QPointer<QQuickWindow> window_;
    bool released_ = false;
};

// Splits at the first separator only: "list=a=b" gives "list" and "a=b". Without a separator the
// second part is empty, just as for "list=", so callers that care about the difference test for
// the separator themselves.
std::pair<QString, QString> split_once(const QString& text, QChar separator)
{
    const qsizetype at = text.indexOf(separator);
    if (at < 0)
        return {text, QString()};
    return {text.left(at), text.mid(at + 1)};
}

}

Ui_probe::Ui_probe(QQuickWindow* window, Idle_watch idle_watch, QStringList steps, QObject* parent)
    : QObject(parent), window_(window), idle_watch_(std::move(idle_watch)), steps_(std::move(steps))
{
}

void Ui_probe::start()
{
    if (!window_) {
        fail(QStringLiteral("the root object is not a Qt Quick window"));
        return;
    }
    connect(window_, &QQuickWindow::frameSwapped, this, &Ui_probe::run_next, Qt::SingleShotConnection);
}

void Ui_probe::run_next()
{
    if (failed_)
        return;
    if (step_index_ >= steps_.size()) {
        QCoreApplication::exit(0);
        return;
    }
    // The index moves on before the step runs, so messages number the steps from 1.
    current_step_ = steps_.at(step_index_++);
    step_finished_ = false;
    step_clock_.start();
    run_step(current_step_);
}

void Ui_probe::finish_step()
{
    // A step that failed may still reach this call, as run_step() ends the synchronous verbs
    // without asking whether they succeeded; failed_ keeps such a step from moving on.
    if (failed_ || step_finished_)
        return;
    step_finished_ = true;
    std::fprintf(stderr, "sorvane_ui_probe: step %d %s: %lld ms\n", step_index_,
                 current_step_.toLocal8Bit().constData(), static_cast<long long>(step_clock_.elapsed()));
    after_frames(2, [this] { run_next(); });
}

void Ui_probe::fail(const QString& reason)
{
    // Only the first reason is reported; later ones are usually consequences of it.
    if (failed_)
        return;
    failed_ = true;
    std::fprintf(stderr, "sorvane_ui_probe: step %d %s failed: %s\n", step_index_,
                 current_step_.toLocal8Bit().constData(), reason.toLocal8Bit().constData());
    QCoreApplication::exit(3);
}

void Ui_probe::run_step(const QString& step)
{
    const auto [verb, argument] = split_once(step, QLatin1Char(':'));
    // Tells "wait" from "wait:", which both split into the same verb and an empty argument.
    const bool has_argument = step.contains(QLatin1Char(':'));
    if (verb == QLatin1String("wait") && !has_argument) {
        wait_until_idle();
        return;
    }
    // A click ends its step itself: it may first wait for its target to take input.
    if (verb == QLatin1String("click") && has_argument) {
        click(argument, Qt::LeftButton, false);
        return;
    }
    if (verb == QLatin1String("dclick") && has_argument) {
        click(argument, Qt::LeftButton, true);
        return;
    }
    if (verb == QLatin1String("rclick") && has_argument) {
        click(argument, Qt::RightButton, false);
        return;
    }
    if (verb == QLatin1String("pick") && argument.contains(QLatin1Char('=')))
        pick(split_once(argument, QLatin1Char('=')).first, split_once(argument, QLatin1Char('=')).second);
    else if (verb == QLatin1String("type") && argument.contains(QLatin1Char('=')))
        type(split_once(argument, QLatin1Char('=')).first, split_once(argument, QLatin1Char('=')).second);
    else if (verb == QLatin1String("keys") && has_argument)
        type_text(window_, argument);
    else if (verb == QLatin1String("key") && has_argument)
        press_keys(argument);
    else if (verb == QLatin1String("rows") && has_argument)
        print_rows(argument);
    else if (verb == QLatin1String("show"))
        print_shown_texts(argument);
    else if (verb == QLatin1String("settle") && has_argument) {
        settle(argument);
        return;
    } else if (verb == QLatin1String("clipboard") && !has_argument)
        print_string(QGuiApplication::clipboard()->text());
    else if (verb == QLatin1String("shot") && has_argument)
        take_shot(argument);
    else
        fail(QStringLiteral("unknown step"));
    // Reached only by verbs that do all their work before returning. Those that wait return above,
    // because ending their step here would start the next one too early.
    finish_step();
}

void Ui_probe::wait_until_idle()
{
    // Both functions are required: one gives the state, the other the signals to check it on. The
    // description is optional.
    if (!idle_watch_.idle || !idle_watch_.watch) {
        fail(QStringLiteral("nothing to wait for"));
        return;
    }
    const auto described = [this] {
        return idle_watch_.describe ? idle_watch_.describe() : QString();
    };
    const auto settled = [this, described] {
        const QString shown = described();
        if (!shown.isEmpty())
            std::fprintf(stderr, "sorvane_ui_probe: step %d %s: %s\n", step_index_,
                         current_step_.toLocal8Bit().constData(), shown.toLocal8Bit().constData());
        finish_step();
    };
    const auto timed_out = [this, described]() -> QString {
        const QString holding = described();
        return QStringLiteral("%1 did not settle within 30 s").arg(idle_watch_.name) +
               (holding.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(holding));
    };
    when_ready(
        idle_watch_.idle, [this](std::function<void()> check) { return idle_watch_.watch(this, check); },
        settled, timed_out);
}

void Ui_probe::settle(const QString& name)
{
    const QPointer<QQuickItem> root(item_or_fail(name));
    if (!root)
        return;
    // An item that has been destroyed counts as still. While something runs, another frame is
    // requested, because the check is repeated only on frameSwapped and an animation that changes
    // nothing on screen would not cause one.
    const auto still = [this, root] {
        if (!root || !animation_running_below(root))
            return true;
        window_->update();
        return false;
    };
    const auto frames = [this](std::function<void()> check) {
        return QList<QMetaObject::Connection>{connect(window_, &QQuickWindow::frameSwapped, this, check)};
    };
    when_ready(
        still, frames, [this] { finish_step(); },
        [] { return QStringLiteral("the animations did not end within 30 s"); });
}

// Null means that the step has already failed with a message, so callers simply return.
QQuickItem* Ui_probe::item_or_fail(const QString& name)
{
    QQuickItem* item = find_named_item(window_->contentItem(), name);
    if (!item)
        fail(QStringLiteral("no item named \"%1\"").arg(name));
    return item;
}

// The argument is "name", "name=text" or "=text". An empty name starts from the window's content
// item; with text, the click goes to what find_text_item() returns below the start item.
void Ui_probe::click(const QString& argument, Qt::MouseButton button, bool twice)
{
    const auto [name, text] = split_once(argument, QLatin1Char('='));
    QQuickItem* target = name.isEmpty() ? window_->contentItem() : item_or_fail(name);
    if (!target)
        return;
    if (argument.contains(QLatin1Char('='))) {
        target = find_text_item(target, text);
        if (!target) {
            fail(QStringLiteral("nothing shows \"%1\"").arg(text));
            return;
        }
    }
    const QPointer<QQuickItem> item(target);
    const auto press = [this, item, button, twice] {
        if (!item) {
            fail(QStringLiteral("the target went away"));
            return;
        }
        // The centre is computed only when the press is due, since the item may have moved during
        // the wait.
        const QPoint point = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        if (const QQuickItem* cover = covering_item(window_->contentItem(), item, point)) {
            fail(QStringLiteral("the target is covered by %1").arg(describe_item(cover)));
            return;
        }
        // What takes the press is known only once it is sent: an input area may let it through.
        const QPointer<QQuickItem> nearest = nearest_input(item, point, button);
        // Has to be in place before the click, as does the nearest input item: the click itself
        // may move, hide or destroy the items involved.
        const Press_taker press_taker(window_.data());
        if (twice)
            QTest::mouseDClick(window_.data(), button, Qt::NoModifier, point);
        else
            QTest::mouseClick(window_.data(), button, Qt::NoModifier, point);
        // A click may destroy its own target, such as a close button. There is then nothing left
        // to compare, and the step counts as done.
        if (item && !press_taken_for(item, nearest, press_taker.taker)) {
            fail(QStringLiteral("the target is covered by %1").arg(describe_item(press_taker.taker)));
            return;
        }
        finish_step();
    };
    // A control that is still fading in (a new tab's close button) takes no input yet.
    const auto enabled = [item] { return item && item->isEnabled(); };
    // The raw pointer is good enough here: when_ready() makes this connection before control
    // returns to the event loop.
    const auto changes = [this, target](std::function<void()> check) {
        return QList<QMetaObject::Connection>{connect(target, &QQuickItem::enabledChanged, this, check)};
    };
    when_ready(enabled, changes, press, [] { return QStringLiteral("the target stayed disabled for 30 s"); });
}

void Ui_probe::pick(const QString& name, const QString& text)
{
    QQuickItem* combo = item_or_fail(name);
    if (!combo)
        return;
    const int count = combo->property("count").toInt();
    // The first entry with the prefix wins: with "main-old" before "main", the text "main" picks
    // "main-old". An item without a count property reads as 0 entries and fails below.
    for (int index = 0; index < count; ++index) {
        QString entry;
        QMetaObject::invokeMethod(combo, "textAt", Q_RETURN_ARG(QString, entry), Q_ARG(int, index));
        if (!entry.startsWith(text))
            continue;
        // What a choice in the popup does: the index moves, then the user's choice is announced.
        combo->setProperty("currentIndex", index);
        QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, index));
        return;
    }
    fail(QStringLiteral("no entry starts with \"%1\"").arg(text));
}

void Ui_probe::type(const QString& name, const QString& text)
{
    QQuickItem* field = item_or_fail(name);
    if (!field)
        return;
    // Key events go to the item with active focus, so this must precede them. Selecting all and
    // pressing Backspace empties the field, so the text replaces the old content; Return then
    // submits it.
    field->forceActiveFocus(Qt::MouseFocusReason);
    QMetaObject::invokeMethod(field, "selectAll");
    QTest::keyClick(window_.data(), Qt::Key_Backspace);
    type_text(window_, text);
    QTest::keyClick(window_.data(), Qt::Key_Return);
}

void Ui_probe::press_keys(const QString& sequence)
{
    const QKeySequence keys = QKeySequence::fromString(sequence, QKeySequence::PortableText);
    if (keys.isEmpty() || keys[0].key() == Qt::Key_unknown) {
        fail(QStringLiteral("not a key sequence"));
        return;
    }
    // A sequence can hold several combinations: "Ctrl+K, Ctrl+S" sends two key clicks, each with
    // its own modifiers.
    for (int index = 0; index < keys.count(); ++index)
        QTest::keyClick(window_.data(), keys[index].key(), keys[index].keyboardModifiers());
}

void Ui_probe::print_rows(const QString& name)
{
    QQuickItem* list = item_or_fail(name);
    if (!list)
        return;
    const int count = list->property("count").toInt();
    for (int index = 0; index < count; ++index) {
        // A list view creates items only for rows in or near its viewport, so each row is scrolled
        // into view before it is asked for.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index),
                                  Q_ARG(int, k_list_view_contain));
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        // A row without an item still prints an empty array, so that the nth line stays the nth
        // row.
        print_line(row ? QJsonArray::fromStringList(visible_texts(row)) : QJsonArray());
    }
    // Leaves the list at its top, not at the position it had before the step.
    if (count > 0)
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
}

void Ui_probe::print_shown_texts(const QString& name)
{
    QQuickItem* root = name.isEmpty() ? window_->contentItem() : item_or_fail(name);
    if (root)
        print_line(QJsonArray::fromStringList(visible_texts(root)));
}

void Ui_probe::take_shot(const QString& file)
{
    // The image format follows from the file name's suffix.
    if (!window_->grabWindow().save(file))
        fail(QStringLiteral("could not write \"%1\"").arg(file));
}

// Despite the name, turns counts passes of the event loop, not frames. With 2, two zero timers
// fire one after the other, giving queued work a chance to run, and then one frame is awaited.
void Ui_probe::after_frames(int turns, std::function<void()> then)
{
    if (turns > 0) {
        QTimer::singleShot(0, this, [this, turns, then = std::move(then)]() mutable {
            after_frames(turns - 1, std::move(then));
        });
        return;
    }
    auto* limit = new QTimer(this);
    limit->setSingleShot(true);
    auto done = std::make_shared<bool>(false);
    // Runs on the frame or on the time limit, whichever comes first. The shared flag stops the
    // other, whose signal may still arrive before the timer is deleted.
    const auto proceed = [limit, done, then] {
        if (*done)
            return;
        *done = true;
        limit->deleteLater();
        then();
    };
    connect(window_, &QQuickWindow::frameSwapped, this, proceed, Qt::SingleShotConnection);
    connect(limit, &QTimer::timeout, this, proceed);
    limit->start(k_frame_limit_ms);
    // Requested after connecting, so the resulting frame cannot be missed; an unchanged window
    // would otherwise draw none.
    window_->update();
}

void Ui_probe::when_ready(std::function<bool()> ready, const Watch& watch, std::function<void()> then,
                          std::function<QString()> timeout_reason)
{
    // The deadline's handler holds the wait; deleting the timer later lets both go.
    struct Wait {
        QList<QMetaObject::Connection> connections;
        QTimer* deadline = nullptr;
        bool over = false;
        void end()
        {
            over = true;
            for (const QMetaObject::Connection& connection : std::as_const(connections))
                QObject::disconnect(connection);
            deadline->stop();
            // On a timeout this runs inside the timer's own signal, so the timer must not be
            // deleted directly.
            deadline->deleteLater();
        }
    };
    const auto wait = std::make_shared<Wait>();
    const auto check = [wait, ready = std::move(ready), then = std::move(then)] {
        if (wait->over || !ready())
            return;
        // Ended first, because the continuation may send input that triggers the watched signals
        // again and would re-enter this check.
        wait->end();
        then();
    };
    wait->deadline = new QTimer(this);
    wait->deadline->setSingleShot(true);
    connect(wait->deadline, &QTimer::timeout, this, [this, wait, timeout_reason = std::move(timeout_reason)] {
        wait->end();
        fail(timeout_reason());
    });
    // The deadline timer already exists at this point, as end() uses it. Connecting before the
    // direct check below means that no change falls between the two; if the condition already
    // holds, that check completes the wait before this method returns.
    wait->connections = watch(check);
    wait->deadline->start(k_wait_limit_ms);
    check();
}

}
