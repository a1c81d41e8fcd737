// Whether the web view may draw with GL: only where a GPU render node exists.
#include "app/gpu_render_node.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace qv::app {
namespace {

TEST(GpuRenderNodeTest, OnlyARenderNodeCounts) {
    test::TempFolder dri;
    EXPECT_FALSE(has_gpu_render_node((dri / "missing").string()));
    EXPECT_FALSE(has_gpu_render_node(dri.path()));
    dri.write("card0", "");
    EXPECT_FALSE(has_gpu_render_node(dri.path())) << "a display card alone is no render node";
    dri.write("renderD128", "");
    EXPECT_TRUE(has_gpu_render_node(dri.path()));
}

}  // namespace
}  // namespace qv::app
