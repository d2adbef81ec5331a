/*
 * Makes a C++ layout policy callable from QML with plain integers. Each object holds a policy of
 * its own, so a committed width lasts from one call to the next on the same object only.
 */
#include "framework/qvx_default_side_column_layout_policy.h"

#include <QVariantMap>
#include <QtQml>

namespace {

// Reaches the default policy's calculation directly and its commit through the base, for one call each.
class Default_side_column_policy_call : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE int calculate_width(int available_budget_px, int visible_column_count, int visible_side_count)
    {
        return m_policy.calculate_width({available_budget_px, visible_column_count, visible_side_count})
            .width;
    }

    Q_INVOKABLE QVariantMap commit_target(int available_budget_px, int visible_column_count,
                                          int visible_side_count)
    {
        // Committed first, so that the width and the error read below show the state this call
        // left.
        const bool ok = m_policy.commit_target(available_budget_px, visible_column_count, visible_side_count);
        return {{QStringLiteral("ok"), ok},
                {QStringLiteral("committed_width"), m_policy.committed_width()},
                {QStringLiteral("error"), m_policy.error()}};
    }

private:
    QVX_Default_side_column_layout_policy m_policy;
};

void register_default_side_column_policy_call()
{
    // A call target reaches the type as "Sorvane_Shell_Demo 1.0 Default_side_column_policy_call".
    qmlRegisterType<Default_side_column_policy_call>("Sorvane_Shell_Demo", 1, 0,
                                                     "Default_side_column_policy_call");
}

}

// Registers the type while the program loads, ahead of main and of any engine that imports the
// module.
Q_CONSTRUCTOR_FUNCTION(register_default_side_column_policy_call)

#include "default_side_column_policy.moc"
