#include "hosted_worker/qvx_remote_cursor.h"

#include <array>

namespace qvx {

namespace {

constexpr std::array<Qt::CursorShape, 10> shapes = {
    Qt::ArrowCursor,   Qt::IBeamCursor,   Qt::CrossCursor,     Qt::PointingHandCursor, Qt::WaitCursor,
    Qt::SizeHorCursor, Qt::SizeVerCursor, Qt::SizeFDiagCursor, Qt::SizeBDiagCursor,    Qt::ForbiddenCursor,
};

}

std::optional<Qt::CursorShape> from_remote_cursor(int index)
{
    if (index < 0 || index >= static_cast<int>(shapes.size()))
        return std::nullopt;
    return shapes[static_cast<std::size_t>(index)];
}

int to_remote_cursor(Qt::CursorShape shape)
{
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        if (shapes[i] == shape)
            return static_cast<int>(i);
    }
    return 0;
}

}
