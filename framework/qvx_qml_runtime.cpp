#include "framework/qvx_qml_runtime.h"

#include "framework/path_document.h"
#include "framework/qvx_default_side_column_layout_policy.h"
#include "logging/log_stream.h"
#include "qvx_fonts/framework_font_families.h"
#include "qvx_framework/qvx_framework_qml_runtime.h"
#include "qvx_qml_chrome/qvx_qml_chrome_runtime.h"

#include <QQmlEngine>

bool qvx_init_framework_qml_runtime(QQmlEngine& engine)
{
    qvx_register_text_layout_qml_types();
    qvx_register_side_column_layout_policy_qml_types();
    const QVX_Framework_font_families& fonts = qvx_framework_font_families();
    if (!fonts.error.isEmpty()) {
        qz_error() << "Failed to register the framework application fonts:" << fonts.error.toStdString();
        return false;
    }
    return qvx_init_qml_chrome_runtime(engine) && qvx_init_framework_qml_module(engine);
}
