#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>

// Small services for QML: names and stamps, number formats, JSON and plug-in parameter files, opening
// folders and links, contrast-safe colours, the clipboard and short status texts. An embedding application
// may inject values and callbacks through set_providers. GUI thread only.
class QVX_qml_utils : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        QString clipboard_text READ clipboard_text WRITE set_clipboard_text NOTIFY clipboard_text_changed)

public:
    struct Providers {
        QString date_stamp;
        QString build_tooltip;
        QString configuration_file_path;
        std::function<QString(const QVariant&, const QString&, const QVariant&)> feed_max_samples;
        // Bytes moved since the previous call.
        std::function<std::uint64_t()> network_byte_count;
    };

    explicit QVX_qml_utils(QObject* parent = nullptr);
    ~QVX_qml_utils() override;

    void set_providers(Providers providers);

    Q_INVOKABLE QString get_application_name() const;
    Q_INVOKABLE QString get_date_stamp() const;
    Q_INVOKABLE QString get_build_tooltip() const;
    Q_INVOKABLE bool is_debug_build() const;
    // The elements of a JSON array file, parameter descriptions normalised; [] and a logged error otherwise.
    Q_INVOKABLE QVariantList read_json(const QString& file_path) const;
    Q_INVOKABLE QString format_price(const QVariant& value) const;
    Q_INVOKABLE QString format_money(const QVariant& value) const;
    Q_INVOKABLE QString format_integer_text(const QVariant& value) const;
    Q_INVOKABLE QString format_compact_number(const QVariant& value) const;
    Q_INVOKABLE QString get_feed_max_samples(const QVariant& buffer_size_mb, const QString& data_type,
                                             const QVariant& max_samples_actual) const;
    Q_INVOKABLE void ensure_and_open_directory(const QString& dir_path) const;
    // Opens http and https links, directories and plain files; refuses programs and desktop entries, since
    // paths may come from repository text.
    Q_INVOKABLE bool open_path_in_default_application(const QString& path) const;
    // For links found in log text: http and https links and plain files only, no folders.
    Q_INVOKABLE bool open_link_in_default_application(const QString& link) const;
    Q_INVOKABLE QString adjust_color_for_contrast(const QString& foreground_hex,
                                                  const QString& background_hex, float target_contrast) const;
    Q_INVOKABLE QString adjust_color_for_contrast(const QString& foreground_hex,
                                                  const QString& background_hex) const;
    Q_INVOKABLE QVariantList read_all_plugin_parameters(const QString& plugins_dir) const;
    Q_INVOKABLE QString configuration_file_path() const;
    Q_INVOKABLE void set_clipboard_text(const QString& text);
    Q_INVOKABLE QString clipboard_text() const;
    Q_INVOKABLE QString uptime_string() const;
    Q_INVOKABLE QString free_disk_space_string() const;
    Q_INVOKABLE QString app_storage_string() const;
    Q_INVOKABLE QString app_output_directory() const;
    Q_INVOKABLE QString network_throughput_string();

Q_SIGNALS:
    // Only for changes made through this object.
    void clipboard_text_changed(QString text);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

namespace qvx {

// Units of 1024: "3 KB", "5.0 MB", "15 MB", "1.50 GB", "12.0 GB", "999 B"; the suffix follows the unit.
QString format_scaled_bytes(double bytes, const char* suffix);

}
