#pragma once

class QQmlContext;

namespace sorvane {

// Names the profile's settings file to the viewer's screens as "sorvane_profile_settings_path", so that
// their own preferences are kept per profile.
void publish_profile_settings_path(QQmlContext& context);

}
