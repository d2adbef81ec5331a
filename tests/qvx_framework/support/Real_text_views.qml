import QtQuick

// Real sessions of the start-up manager, opened from text; each test closes what it opened.
QtObject {
    function open_real_view(text, file_name) {
        const before = qvx_startup_manager.text_document_model.count
        qvx_startup_manager.open_text_document_from_text(text, {suggested_file_name: file_name})
        const model = qvx_startup_manager.text_document_model
        if (model.count !== before + 1)
            return null
        return model.get(model.count - 1)
    }

    function close_all_real_views() {
        const model = qvx_startup_manager.text_document_model
        while (model.count > 0) {
            const row = model.get(0)
            qvx_startup_manager.discard_text_document(String(row.document_id))
            if (model.count > 0 && model.get(0).view_id === row.view_id)
                qvx_startup_manager.close_text_view(String(row.view_id))
        }
    }
}
