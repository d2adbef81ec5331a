#include "tests/control/router_fixture.h"

#include "control/control_descriptor_rules.h"

using namespace qvx;
using namespace qvx::remote_control_internal;
using namespace control_test;

namespace {

constexpr auto instance_scope = QVX_control_target_scope::instance_scope;

QVX_control_forwarded_provider_callbacks all_callbacks()
{
    return {ok_handler, ok_handler, listing({"i"})};
}

QVX_control_forwarded_provider_export classes(const QString& prefix, int count)
{
    QVX_control_forwarded_provider_export provider_export;
    for (int i = 0; i < count; ++i)
        provider_export.append(QVX_control_provider_class_export().id(prefix + ".c" + QString::number(i)));
    return provider_export;
}

QStringList messages(const QVX_control_registration_result& result)
{
    QStringList texts;
    for (const QVX_control_result& failure : result.failures)
        texts.append(failure.error_code + ": " + failure.message);
    return texts;
}

}

TEST(control_router_groups, namespaces_are_owned_once_and_freed_by_clear)
{
    QVX_control_router router;
    QVX_control_provider_group first = router.make_provider_group("a.n");
    QVX_control_provider_group second = router.make_provider_group("a.n");
    EXPECT_TRUE(first.registration_result().ok());
    EXPECT_EQ(messages(second.registration_result()),
              QStringList{"duplicate_namespace: duplicate provider namespace 'a.n'"});
    EXPECT_TRUE(first.register_provider_class(class_descriptor("a.n.x")).ok);
    const int first_generation = router.provider_class_lease_generation("a.n.x");

    first.clear();
    EXPECT_EQ(router.provider_class_lease_generation("a.n.x"), 0);
    expect_failure(first.register_provider_class(class_descriptor("a.n.y")), "provider_unavailable",
                   "provider registration group is not active");
    QVX_control_provider_group third = router.make_provider_group("a.n");
    ASSERT_TRUE(third.register_provider_class(class_descriptor("a.n.x")).ok);
    EXPECT_GT(router.provider_class_lease_generation("a.n.x"), first_generation + 1);
    EXPECT_EQ(router.provider_class_lease_generation("a.n.x", "a.n"),
              router.provider_class_lease_generation("a.n.x"));
    EXPECT_EQ(router.provider_class_lease_generation("a.n.x", "other"), 0);

    for (const QString& bad : {QString(), QString("A.b")}) {
        QVX_control_provider_group refused = router.make_provider_group(bad);
        EXPECT_EQ(refused.registration_result().error_code(), "bad_arguments");
        EXPECT_EQ(refused.registration_result().message(),
                  QStringLiteral("invalid provider namespace '%1'").arg(bad));
    }
}

TEST(control_router_groups, class_registration_rules)
{
    QVX_control_router router;
    QVX_control_provider_group own = router.make_provider_group("a");
    QVX_control_provider_group other = router.make_provider_group("b");
    ASSERT_TRUE(own.register_provider_class(class_descriptor("a.x")).ok);
    expect_failure(own.register_provider_class(class_descriptor("a.x")), "duplicate_class",
                   "duplicate provider class 'a.x'");
    EXPECT_EQ(own.registration_result().failures.size(), 1);
    expect_failure(other.update_provider_class(class_descriptor("a.x")), "duplicate_class",
                   "provider class 'a.x' is owned by another provider group");

    ASSERT_TRUE(own.register_action("a.x", action("go"), ok_handler).ok);
    QVX_control_provider_class_descriptor relabelled = class_descriptor("a.x");
    relabelled.label = "New";
    ASSERT_TRUE(own.update_provider_class(relabelled).ok);
    EXPECT_TRUE(call(router, class_target("a.x"), "go").ok);
    EXPECT_TRUE(own.update_provider_class(class_descriptor("a.fresh")).ok);

    QVX_control_provider_group empty;
    expect_failure(empty.register_action("a.x", action("go"), ok_handler), "provider_unavailable",
                   "provider registration group is not active");
    EXPECT_TRUE(empty.registration_result().ok());
    EXPECT_FALSE(empty.provider_class("a.y").label("x").has_group());
}

TEST(control_router_groups, class_limit_of_256)
{
    QVX_control_router router;
    QVX_control_provider_group many = router.make_provider_group("m");
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(many.register_provider_class(class_descriptor("m.c" + QString::number(i))).ok);
    QVX_control_provider_group last = router.make_provider_group("l");
    ASSERT_TRUE(last.register_provider_class(class_descriptor("l.c")).ok);
    expect_failure(many.register_provider_class(class_descriptor("m.over")), "payload_too_large",
                   "router provider class limit has been reached");
    last.clear();
    EXPECT_TRUE(many.register_provider_class(class_descriptor("m.over")).ok);
}

TEST(control_router_groups, callable_registration_rules)
{
    QVX_control_router router;
    QVX_control_provider_group group = router.make_provider_group("a");
    QVX_control_provider_group other = router.make_provider_group("b");
    group.register_provider_class(class_descriptor("a.x"));
    std::function<void()> withdrawal = [] {};
    const QVX_control_deferred_handler deferred = [](const QVX_control_call&,
                                                     std::shared_ptr<QVX_control_deferred_reply>) {};
    QVX_control_action_descriptor bad_policy = action("p");
    bad_policy.thread_policy = QVX_control_thread_policy(1);
    QVX_control_state_descriptor bad_schema = state("big");
    bad_schema.argument_schema = {{"s", QString(16385 - 8, u's')}};

    EXPECT_TRUE(group.register_action("a.x", action("same"), ok_handler).ok);
    EXPECT_TRUE(group.register_state_provider("a.x", state("same"), ok_handler).ok);
    EXPECT_TRUE(group.register_action("a.x", action("same", instance_scope), ok_handler).ok);
    const struct {
        const char* what;
        QVX_control_result result;
        const char* code;
        QString message;
    } cases[] = {
        {"duplicate", group.register_action("a.x", action("same"), ok_handler, &withdrawal),
         "duplicate_action", "duplicate class action 'same' on provider class 'a.x'"},
        {"instance-scoped deferred",
         group.register_async_action("a.x", action("d", instance_scope), deferred), "target_scope_mismatch",
         "deferred actions require a class target"},
        {"no action handler", group.register_action("a.x", action("n"), {}), "provider_error",
         "action 'n' has no handler"},
        {"no state handler", group.register_state_provider("a.x", state("n"), {}), "provider_error",
         "state provider 'n' has no handler"},
        {"foreign class", other.register_action("a.x", action("f"), ok_handler), "unknown_class",
         "provider class 'a.x' is not registered by this group"},
        {"97-character name", group.register_action("a.x", action(QString(97, u'n')), ok_handler),
         "bad_arguments", "invalid action name '" + QString(97, u'n') + "'"},
        {"thread policy", group.register_action("a.x", bad_policy, ok_handler), "provider_error",
         "action 'p' has unsupported thread policy"},
        {"argument schema", group.register_state_provider("a.x", bad_schema, ok_handler), "payload_too_large",
         "state provider 'big' argument schema is too large"},
        {"empty enumerator", group.register_instance_enumerator("a.x", {}), "provider_error",
         "provider class 'a.x' has no instance enumerator"},
    };
    for (const auto& c : cases)
        expect_failure(c.result, c.code, c.message);
    EXPECT_FALSE(withdrawal);
    EXPECT_TRUE(group.register_action("a.x", action(QString(96, u'n')), ok_handler).ok);
    ASSERT_TRUE(group.register_instance_enumerator("a.x", listing({})).ok);
    expect_failure(group.register_instance_enumerator("a.x", listing({})), "provider_error",
                   "provider class 'a.x' already has an instance enumerator");
}

TEST(control_router_groups, action_limit_counts_per_kind)
{
    QVX_control_router router;
    QVX_control_provider_group group = router.make_provider_group("a");
    group.register_provider_class(class_descriptor("a.x"));
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(group.register_action("a.x", action("a" + QString::number(i)), ok_handler).ok);
    expect_failure(group.register_action("a.x", action("over"), ok_handler), "payload_too_large",
                   "provider class 'a.x' action limit has been reached");
    EXPECT_TRUE(group.register_state_provider("a.x", state("s"), ok_handler).ok);
}

TEST(control_router_groups, withdrawal_removes_exactly_its_registration)
{
    QVX_control_router router;
    QVX_control_provider_group group = router.make_provider_group("a");
    group.register_provider_class(class_descriptor("a.x"));
    std::function<void()> withdraw;
    ASSERT_TRUE(group.register_action("a.x", action("go"), ok_handler, &withdraw).ok);
    ASSERT_TRUE(withdraw);
    withdraw();
    EXPECT_EQ(call(router, class_target("a.x"), "go").error_code, "unknown_action");
    ASSERT_TRUE(group.register_action("a.x", action("go"), ok_handler).ok);
    withdraw();
    EXPECT_TRUE(call(router, class_target("a.x"), "go").ok);
}

TEST(control_router_groups, builders_update_their_class)
{
    QVX_control_router router;
    QVX_control_provider_group group = router.make_provider_group("a");
    QVX_control_provider_group other = router.make_provider_group("b");
    other.register_provider_class(class_descriptor("b.x"));

    QVX_control_provider_class_builder builder = group.provider_class("a.x");
    builder.label("Label").tag("one").tag("two").class_action("go", "Go", ok_handler);
    QVX_control_provider_class_builder again = group.provider_class("a.x");
    EXPECT_EQ(messages(group.registration_result()),
              QStringList{"duplicate_class: duplicate provider class 'a.x'"});
    again.category("cat");
    const QVX_control_provider_class_descriptor snapshot = builder.descriptor_snapshot();
    EXPECT_EQ(snapshot.label, "Label");
    EXPECT_EQ(snapshot.category, "cat");
    EXPECT_EQ(snapshot.tags, (QStringList{"one", "two"}));
    EXPECT_TRUE(call(router, class_target("a.x"), "go").ok);

    QVX_control_provider_class_builder foreign(nullptr, nullptr, "b.x");
    EXPECT_FALSE(foreign.has_group());
    group.provider_class("b.x").label("taken");
    EXPECT_EQ(group.registration_result().failures.last().message,
              "provider class 'b.x' is owned by another provider group");
}

TEST(control_router_groups, handles_own_their_registrations)
{
    QVX_control_router router;
    QVX_control_provider_group kept = router.make_provider_group("a");
    kept.register_provider_class(class_descriptor("a.x"));
    QVX_control_provider_group replacement = router.make_provider_group("b");
    replacement.register_provider_class(class_descriptor("b.x"));
    kept = std::move(replacement);
    EXPECT_EQ(router.provider_class_lease_generation("a.x"), 0);
    EXPECT_NE(router.provider_class_lease_generation("b.x"), 0);
    {
        QVX_control_provider_group moved = std::move(kept);
    }
    EXPECT_EQ(router.provider_class_lease_generation("b.x"), 0);

    QVX_control_provider_group rejected = QVX_control_provider_group::rejected_registration(
        "w.x", QVX_control_result::failure(QVX_control_error_code::unsupported_version, "too new", {}));
    EXPECT_EQ(rejected.registration_result().error_code(), "unsupported_version");
    EXPECT_EQ(rejected.registration_result().message(), "too new");
    EXPECT_EQ(rejected.register_provider_class(class_descriptor("w.x")).error_code, "provider_unavailable");
}

TEST(control_router_groups, groups_outlive_the_router_object)
{
    QVX_control_provider_group group;
    {
        QVX_control_router router;
        group = router.make_provider_group("a");
    }
    EXPECT_TRUE(group.register_provider_class(class_descriptor("a.x")).ok);
    EXPECT_TRUE(group.register_action("a.x", action("go"), ok_handler).ok);
    group.clear();
    EXPECT_TRUE(group.registration_result().ok());
}

TEST(control_router_groups, class_descriptor_bounds)
{
    QVX_control_provider_class_descriptor descriptor = class_descriptor("a.x");
    for (int i = 0; i < 64; ++i) {
        descriptor.tags.append("t");
        descriptor.usage.append(QVX_control_usage_example{"c", "d"});
    }
    EXPECT_TRUE(validate_provider_class_descriptor(descriptor).ok);
    descriptor.tags.append("t");
    expect_failure(validate_provider_class_descriptor(descriptor), "payload_too_large",
                   "provider class 'a.x' has too many tags");
    descriptor.tags.removeLast();
    descriptor.usage.append(QVX_control_usage_example{"c", "d"});
    expect_failure(validate_provider_class_descriptor(descriptor), "payload_too_large",
                   "provider class 'a.x' has too many usage examples");
    QVX_control_provider_class_descriptor upper = class_descriptor("A.x");
    upper.tags = QStringList(65, "t");
    expect_failure(validate_provider_class_descriptor(upper), "bad_arguments",
                   "invalid provider class id 'A.x'");
    QVX_control_provider_class_descriptor big = class_descriptor("a.x");
    for (int i = 0; i < 20; ++i)
        big.tags.append(QString(4000, u't'));
    expect_failure(validate_provider_class_descriptor(big), "payload_too_large",
                   "provider class 'a.x' descriptor is too large");
}

TEST(control_router_groups, forwarded_mounts_report_every_breach_and_install_nothing)
{
    QVX_control_router router;
    QVX_control_provider_group existing = router.make_provider_group("e");
    for (int i = 0; i < 100; ++i)
        existing.register_provider_class(class_descriptor("e.c" + QString::number(i)));

    QVX_control_forwarded_provider_export provider_export = classes("f", 200);
    provider_export[3].class_action("9bad", "", {}, "");
    provider_export[7].id("e.c1");
    const QVX_control_provider_group refused =
        router.mount_forwarded_provider("f", provider_export, all_callbacks());
    EXPECT_EQ(
        messages(refused.registration_result()),
        (QStringList{"payload_too_large: forwarded provider class export exceeds the router class limit",
                     "bad_arguments: invalid action name '9bad'",
                     "duplicate_class: provider class 'e.c1' is already registered"}));
    EXPECT_EQ(router.provider_class_lease_generation("f.c0"), 0);
    EXPECT_EQ(router.discover().value("provider_classes").toList().size(), 100);
    const QVX_control_provider_group accepted =
        router.mount_forwarded_provider("f", classes("f", 156), all_callbacks());
    EXPECT_TRUE(accepted.registration_result().ok());
    EXPECT_NE(router.provider_class_lease_generation("f.c155", "f"), 0);
}

TEST(control_router_groups, forwarded_class_checks)
{
    QVX_control_router router;
    QVX_control_forwarded_provider_export provider_export;
    provider_export.append(QVX_control_provider_class_export().id("f.a").class_action("go", "", {}, ""));
    provider_export.append(QVX_control_provider_class_export().id("f.a"));
    provider_export.append(QVX_control_provider_class_export().id("f.b").instance_state("s", "", {}, ""));
    provider_export.append(QVX_control_provider_class_export()
                               .id("f.c")
                               .class_action("x", "", {}, "")
                               .class_action("x", "", {}, ""));
    const QVX_control_provider_group refused =
        router.mount_forwarded_provider("f", provider_export, {{}, ok_handler, {}});
    EXPECT_EQ(
        messages(refused.registration_result()),
        (QStringList{"provider_error: forwarded provider class 'f.a' has actions but no action callback",
                     "duplicate_class: duplicate forwarded provider class 'f.a'",
                     "provider_error: forwarded provider class 'f.b' requires an enumerator callback",
                     "provider_error: forwarded provider class 'f.c' has actions but no action callback",
                     "duplicate_action: duplicate forwarded class action 'x' on provider class 'f.c'"}));
    EXPECT_EQ(router.discover().value("provider_classes").toList().size(), 0);

    QVX_control_forwarded_provider_export both_kinds;
    both_kinds.append(QVX_control_provider_class_export()
                          .id("f.a")
                          .class_action("x", "", {}, "")
                          .class_state("x", "", {}, ""));
    QVX_control_forwarded_provider_callbacks callbacks = all_callbacks();
    callbacks.action_callback = [](const QVX_control_call& call) {
        return QVX_control_result::success(call.name);
    };
    const QVX_control_provider_group mounted = router.mount_forwarded_provider("f", both_kinds, callbacks);
    ASSERT_TRUE(mounted.registration_result().ok());
    EXPECT_EQ(call(router, class_target("f.a"), "x").payload.toString(), "x");
    EXPECT_TRUE(router.read_state(class_target("f.a"), "x", {}, {}, {}, 0).ok);
}
