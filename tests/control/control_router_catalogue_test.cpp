#include "tests/control/router_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace qvx;
using namespace control_test;

namespace {

constexpr auto instance_scope = QVX_control_target_scope::instance_scope;

QByteArray compact(const QVariantMap& catalogue)
{
    return QJsonDocument(QJsonObject::fromVariantMap(catalogue)).toJson(QJsonDocument::Compact);
}

}

TEST(control_router_catalogue, an_empty_router_lists_no_classes)
{
    QVX_control_router router;
    EXPECT_EQ(compact(router.discover()),
              R"({"protocol":{"name":"qvx.control","version":1},"provider_classes":[]})");
}

TEST(control_router_catalogue, classes_callables_tags_and_usage_are_sorted)
{
    QVX_control_router router;
    QVX_control_provider_group b = router.make_provider_group("b");
    QVX_control_provider_group a = router.make_provider_group("a");
    QVX_control_provider_group refused = router.make_provider_group("a");
    b.register_provider_class(class_descriptor("b.x"));
    a.provider_class("a.y").tag("b").tag("B").tag("a").usage("z", "2").usage("z", "1").usage("a", "x");
    a.provider_class("a.x")
        .label("X")
        .category("editor")
        .instance_action("open", "Open", {{"type", "object"}}, "read_only", ok_handler)
        .class_action("close", "Close", ok_handler)
        .class_action("open", "Open all", ok_handler)
        .class_state("count", "Count", ok_handler)
        .enumerate_instances(listing({}));
    refused.register_provider_class(class_descriptor("a.z"));
    const QVX_control_provider_group forwarded = router.mount_forwarded_provider(
        "f", {QVX_control_provider_class_export().id("f.x")}, {ok_handler, ok_handler, listing({})});
    EXPECT_EQ(
        compact(router.discover()),
        R"({"protocol":{"name":"qvx.control","version":1},"provider_classes":[)"
        R"({"actions":[)"
        R"({"argument_schema":{},"description":"Close","label":"","name":"close","side_effect":"","target":"class","thread_policy":"direct"},)"
        R"({"argument_schema":{},"description":"Open all","label":"","name":"open","side_effect":"","target":"class","thread_policy":"direct"},)"
        R"({"argument_schema":{"type":"object"},"description":"Open","label":"","name":"open","side_effect":"read_only","target":"instance","thread_policy":"direct"}],)"
        R"("category":"editor","description":"","id":"a.x","instances":{"enumerable":true,"pagination":"cursor"},"label":"X",)"
        R"("owner":{"kind":"same_process","lease_generation":2,"namespace":"a"},)"
        R"("state_providers":[{"argument_schema":{},"description":"Count","label":"","name":"count","side_effect":"","target":"class","thread_policy":"direct"}],)"
        R"("tags":[],"usage":[]},)"
        R"({"actions":[],"category":"","description":"","id":"a.y","instances":{"enumerable":false,"pagination":""},"label":"",)"
        R"("owner":{"kind":"same_process","lease_generation":2,"namespace":"a"},"state_providers":[],)"
        R"("tags":["B","a","b"],"usage":[{"command":"a","description":"x"},{"command":"z","description":"1"},{"command":"z","description":"2"}]},)"
        R"({"actions":[],"category":"","description":"","id":"b.x","instances":{"enumerable":false,"pagination":""},"label":"",)"
        R"("owner":{"kind":"same_process","lease_generation":1,"namespace":"b"},"state_providers":[],"tags":[],"usage":[]},)"
        R"({"actions":[],"category":"","description":"","id":"f.x","instances":{"enumerable":false,"pagination":""},"label":"",)"
        R"("owner":{"kind":"forwarded","lease_generation":4,"namespace":"f"},"state_providers":[],"tags":[],"usage":[]}]})");

    a.clear();
    const QVariantList left = router.discover().value("provider_classes").toList();
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[0].toMap().value("id").toString(), "b.x");
}

TEST(control_router_catalogue, the_hook_runs_after_the_snapshot_without_the_lock)
{
    QVX_control_router router;
    QVX_control_provider_group group = router.make_provider_group("a");
    group.register_provider_class(class_descriptor("a.x"));
    const QVariantMap catalogue =
        router.discover_impl([&group] { group.register_provider_class(class_descriptor("a.late")); });
    EXPECT_EQ(catalogue.value("provider_classes").toList().size(), 1);
    EXPECT_EQ(router.discover().value("provider_classes").toList().size(), 2);
}
