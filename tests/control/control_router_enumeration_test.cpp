#include "tests/control/router_fixture.h"

#include <stdexcept>

using namespace qvx;
using namespace control_test;

namespace {

class control_router_enumeration : public ::testing::Test {
protected:
    void SetUp() override
    {
        group.register_provider_class(class_descriptor("a.x"));
        group.register_instance_enumerator("a.x", [this](const QVX_control_instance_page_request& request) {
            seen = request;
            QVX_control_instance_page page;
            page.instances.append({"one", "One", {}, "open", {{"k", 1}}});
            page.next_cursor = "next";
            return page;
        });
        group.register_provider_class(class_descriptor("a.plain"));
        group.register_provider_class(class_descriptor("a.throws"));
        group.register_instance_enumerator(
            "a.throws", [](const QVX_control_instance_page_request&) -> QVX_control_instance_page {
                throw std::runtime_error("x");
            });
    }

    QVX_control_result enumerate(const QString& class_id, int limit = 0, const QString& cursor = {})
    {
        QVX_control_instance_page_request request;
        request.provider_class = class_id;
        request.limit = limit;
        request.cursor = cursor;
        request.deadline_ns_from_now = 77;
        return router.enumerate_instances(request);
    }

    QVX_control_router router;
    QVX_control_provider_group group = router.make_provider_group("a");
    QVX_control_instance_page_request seen;
};

}

TEST_F(control_router_enumeration, limits_reach_the_enumerator_as_effective_page_sizes)
{
    const std::pair<int, int> cases[] = {{0, 50}, {-5, 50}, {500, 100}, {7, 7}};
    for (const auto& [requested, effective] : cases) {
        ASSERT_TRUE(enumerate("a.x", requested).ok);
        EXPECT_EQ(seen.limit, effective) << requested;
        EXPECT_EQ(seen.deadline_ns_from_now, 77u);
    }
}

TEST_F(control_router_enumeration, a_page_carries_the_lease_generation_at_lookup)
{
    const QVX_control_result result = enumerate("a.x");
    ASSERT_TRUE(result.ok);
    const QVariantMap page = result.payload.toMap();
    EXPECT_EQ(page.value("lease_generation").toInt(), router.provider_class_lease_generation("a.x"));
    EXPECT_EQ(page.value("next_cursor").toString(), "next");
    EXPECT_EQ(page.value("instances").toList().first().toMap().value("address").toString(), "a.x:one");
}

TEST_F(control_router_enumeration, refusals)
{
    EXPECT_TRUE(enumerate("a.x", 0, QString(1024, u'c')).ok);
    expect_failure(enumerate("a.x", 0, QString(1025, u'c')), "bad_arguments",
                   "instance enumeration cursor is too large");
    expect_failure(enumerate("Q.x"), "bad_arguments", "invalid provider class id 'Q.x'");
    expect_failure(enumerate("a.none"), "unknown_class", "provider class 'a.none' is not registered");
    expect_failure(enumerate("a.plain"), "provider_error",
                   "provider class 'a.plain' does not support instance enumeration");
    expect_failure(enumerate("a.throws"), "handler_failed", "instance enumerator for 'a.throws' threw: x");
}
