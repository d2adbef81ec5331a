/*
 * Runs one textual step at a time against a window in the same process and returns a Step_result
 * that carries either an error text, a JSON output value or neither. run_step() splits the step at
 * its colon and hands the argument to the function for that verb. Items are looked up by walking
 * the visual tree from the content item, parents before children, and clicks and keys are sent as
 * synthetic events. No state is kept between steps except what the window itself holds.
 */
#include "tests/e2e/step_runner.h"

#include <QFile>
#include <QJsonArray>
#include <QKeySequence>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <vector>

namespace sorvane::probe {
namespace {

Step_result failure(const QString& error)
{
    Step_result result;
    result.ok = false;
    result.error = error;
    return result;
}

Step_result output(const QJsonValue& value)
{
    Step_result result;
    result.has_output = true;
    result.output = value;
    return result;
}

bool effectively_visible(const QQuickItem* item)
{
    return item && item->isVisible() && item->opacity() > 0 && item->width() > 0 && item->height() > 0;
}

// A hidden item cuts off its whole subtree. Transparent or zero-sized items are kept, since
// children of an item without a size can still show; callers filter with effectively_visible().
void collect_items(QQuickItem* item, std::vector<QQuickItem*>& items)
{
    if (!item || !item->isVisible())
        return;
    items.push_back(item);
    for (QQuickItem* child : item->childItems())
        collect_items(child, items);
}

std::vector<QQuickItem*> visible_items(QQuickWindow& window)
{
    std::vector<QQuickItem*> items;
    collect_items(window.contentItem(), items);
    return items;
}

QString item_text(const QQuickItem* item)
{
    const QVariant text = item->property("text");
    // Items without a text property, or with one that is not a string, count as showing nothing.
    return text.typeId() == QMetaType::QString ? text.toString() : QString();
}

// The text must match exactly. The item itself is a candidate too, and comes first.
QQuickItem* descendant_showing(QQuickItem* item, const QString& text)
{
    std::vector<QQuickItem*> items;
    collect_items(item, items);
    for (QQuickItem* candidate : items)
        if (effectively_visible(candidate) && item_text(candidate) == text)
            return candidate;
    return nullptr;
}

// A control and the label inside it show one text once.
bool repeats_an_ancestor(const QQuickItem* item, const QString& text)
{
    for (const QQuickItem* ancestor = item->parentItem(); ancestor; ancestor = ancestor->parentItem())
        if (item_text(ancestor) == text)
            return true;
    return false;
}

// Visible texts in reading order: top to bottom, then left to right.
QJsonArray visible_texts(QQuickWindow& window, QQuickItem* under)
{
    std::vector<QQuickItem*> items;
    if (under)
        collect_items(under, items);
    else
        items = visible_items(window);
    std::vector<std::pair<QPointF, QString>> texts;
    for (QQuickItem* item : items) {
        const QString text = item_text(item);
        if (effectively_visible(item) && !text.isEmpty() && !repeats_an_ancestor(item, text))
            texts.emplace_back(item->mapToScene(QPointF(0, 0)), text);
    }
    // Positions (40,10), (5,10) and (0,2) come out as (0,2), (5,10), (40,10). Being stable, the
    // sort keeps tree order for texts at the same position.
    std::stable_sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) {
        return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    QJsonArray array;
    for (const auto& entry : texts)
        array.append(entry.second);
    return array;
}

Step_result click(QQuickWindow& window, const QString& argument)
{
    // Only the first equals sign separates: "list=a=b" looks for "a=b" under "list". With "=text"
    // the name is empty and the whole window is searched.
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    const QString name = equals < 0 ? argument : argument.left(equals);
    QQuickItem* target = name.isEmpty() ? window.contentItem() : find_visible_item(window, name);
    if (!target)
        return failure(QStringLiteral("no visible item named ") + name);
    if (equals >= 0) {
        target = descendant_showing(target, argument.mid(equals + 1));
        if (!target)
            return failure(QStringLiteral("nothing under ") + name + QStringLiteral(" shows ") +
                           argument.mid(equals + 1));
    }
    // Scene coordinates serve as window coordinates for the event.
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return {};
}

Step_result key(QQuickWindow& window, const QString& sequence_text)
{
    const QKeySequence sequence(sequence_text);
    if (sequence.isEmpty())
        return failure(QStringLiteral("not a key sequence: ") + sequence_text);
    for (int i = 0; i < sequence.count(); ++i) {
        const QKeyCombination combination = sequence[i];
        QTest::keyClick(&window, combination.key(), combination.keyboardModifiers());
    }
    return {};
}

Step_result keys(QQuickWindow& window, const QString& text)
{
    // The clicks go to the window, which passes them to the item with focus, so an earlier step
    // has to set that focus.
    for (const QChar character : text)
        QTest::keyClick(&window, character.toLatin1());
    return {};
}

Step_result file_text(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("cannot read ") + path);
    return output(QString::fromUtf8(file.readAll()));
}

Step_result shot(QQuickWindow& window, const QString& path)
{
    if (!window.grabWindow().save(path))
        return failure(QStringLiteral("cannot write ") + path);
    return {};
}

}

// Several items may share an object name; the first visible one in tree order is returned, and
// null if there is none.
QQuickItem* find_visible_item(QQuickWindow& window, const QString& object_name)
{
    for (QQuickItem* item : visible_items(window))
        if (item->objectName() == object_name && effectively_visible(item))
            return item;
    return nullptr;
}

Step_result run_step(QQuickWindow& window, const QString& step, const Step_options& options)
{
    // Splitting at the first colon keeps later ones in the argument: "file:C:/a.txt" reads
    // "C:/a.txt".
    const qsizetype colon = step.indexOf(QLatin1Char(':'));
    const QString verb = colon < 0 ? step : step.left(colon);
    const QString argument = colon < 0 ? QString() : step.mid(colon + 1);
    if (verb == QLatin1String("wait")) {
        // qWaitFor() keeps processing events while it polls, so the window can make progress.
        // Without a predicate the step fails at once.
        if (!options.settled || !QTest::qWaitFor(options.settled, options.wait_ms))
            return failure(QStringLiteral("the window did not settle"));
        return {};
    }
    if (verb == QLatin1String("keys"))
        return keys(window, argument);
    if (verb == QLatin1String("key"))
        return key(window, argument);
    if (verb == QLatin1String("click"))
        return click(window, argument);
    if (verb == QLatin1String("show")) {
        QQuickItem* under = argument.isEmpty() ? nullptr : find_visible_item(window, argument);
        // A null item makes visible_texts() cover the whole window, so a name that is not found
        // must fail here instead of printing everything.
        if (!argument.isEmpty() && !under)
            return failure(QStringLiteral("no visible item named ") + argument);
        return output(visible_texts(window, under));
    }
    if (verb == QLatin1String("file"))
        return file_text(argument);
    if (verb == QLatin1String("shot"))
        return shot(window, argument);
    return failure(QStringLiteral("unknown step ") + step);
}

}
