#include <corvix/detail/process/coordinator_handlers.h>

#include <corvix/detail/instance_id.h>
#include <corvix/detail/message.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/runtime_state.h>

namespace corvix::detail {
namespace {

Name_table_coordinator* registry()
{
    return dynamic_cast<Name_table_coordinator*>(s_coord);
}

} // namespace

void handle_unpublish_notice(const Message_prefix& frame)
{
    using Notice = Managed_process::sm_body_type_unpublish_transceiver_notify;
    Name_table_coordinator* const coordinator = registry();
    if (!coordinator)
        return;
    const std::uint64_t instance_id = message_cast<Notice>(frame).body.instance_id;
    coordinator->unpublish_transceiver_exact(instance_id, current_reader_identity(instance_id));
}

void handle_termination_report(const Message_prefix& frame)
{
    using Report = Managed_process::sm_body_type_terminated_abnormally;
    Name_table_coordinator* const coordinator = registry();
    if (!coordinator || (frame.reader_custody_identity == 0 && frame.reader_occurrence == 0))
        return;
    const Report& report = message_cast<Report>(frame);
    const std::uint64_t sender = frame.sender_instance_id;
    const Process_reader_identity reader{frame.reader_custody_identity, process_id_of(sender),
                                         frame.reader_occurrence};
    const Crash_info crash{sender, static_cast<std::uint32_t>(process_index_of(sender)),
                           report.body.signal_number};
    coordinator->unpublish_transceiver_exact(sender, reader, crash);
}

void activate_coordinator_handlers(Managed_process& process)
{
    process.activate_impl(Managed_process::sm_body_type_unpublish_transceiver_notify::id(),
                          handle_unpublish_notice, wildcard_remote);
    process.activate_impl(Managed_process::sm_body_type_terminated_abnormally::id(),
                          handle_termination_report, wildcard_remote);
}

} // namespace corvix::detail
