// The view tree without GL: press and click timing, touch routing, layout
// and the canvas quads, with a recording drawer and a hand-driven clock.
#include "tests/panoplayer/engine_test_support.h"
#include "tests/common/test_support.h"

#include <gtest/gtest.h>

using namespace KavoPanoPlayer;
using kvengine::ManualContext;
using kvengine::RecordingCanvas;

namespace {

struct Clicks : ClickListener {
    std::vector<View*> views;
    void onClick(View* v) override { views.push_back(v); }
};

MotionEvent ev(int action, int x, int y)
{
    MotionEvent e;
    e.action = action;
    e.x = x;
    e.y = y;
    return e;
}

// A 100 x 50 child at (200, 100) under a root.
struct Tree : ::testing::Test {
    ManualContext ctx;
    DecorView root{&ctx};
    View child{&ctx};
    Clicks clicks;
    void SetUp() override
    {
        LayoutParams p(100, 50);
        p.anchorMode = 1;
        root.addView(&child, &p);
        child.setClickListener(&clicks);
        child.layout(200, 100, 300, 150);
    }
    void send(int action, int x, int y)
    {
        MotionEvent e = ev(action, x, y);
        root.dispatchTouchEvent(&e);
    }
};

TEST_F(Tree, ClickAfterThePrePressTime)
{
    send(0, 250, 120);
    EXPECT_EQ(child.pressState(), 2);
    ctx.clockMs += View::kPrePressMs - 1;
    ctx.frame();
    EXPECT_EQ(child.pressState(), 2);
    ctx.clockMs += 1;
    ctx.frame();
    EXPECT_EQ(child.pressState(), 1);
    EXPECT_EQ(child.imageState(), 1);
    ctx.clockMs += 85;  // released 200 ms after the press
    send(1, 250, 120);
    ASSERT_EQ(clicks.views.size(), 1u);
    EXPECT_EQ(clicks.views[0], &child);
    EXPECT_EQ(child.imageState(), 0);
}

TEST_F(Tree, ReleaseDuringThePrePressCancelsThePress)
{
    send(0, 250, 120);
    ctx.clockMs += 50;
    send(1, 250, 120);
    EXPECT_EQ(ctx.pendingTasks(), 0u);
    ctx.clockMs += 500;
    ctx.frame();
    EXPECT_TRUE(clicks.views.empty());
    EXPECT_EQ(child.imageState(), 0);
    EXPECT_EQ(child.pressState(), 0);
}

TEST_F(Tree, MoveBeyondTheSlopCancels)
{
    struct Row {
        int dx;  // move from the frame's last column (right - 1)
        bool clicks;
    };
    // 16 px out lands on right + 15, still inside the widened frame; 17 px on right + 16, outside.
    for (Row r : {Row{16, true}, Row{17, false}, Row{40, false}}) {
        SCOPED_TRACE(r.dx);
        clicks.views.clear();
        const int x0 = child.getRight() - 1;
        send(0, x0, 120);
        ctx.clockMs += 120;
        ctx.frame();
        send(2, x0 + r.dx, 120);
        send(1, x0 + r.dx, 120);
        EXPECT_EQ(clicks.views.size(), r.clicks ? 1u : 0u);
        EXPECT_EQ(child.imageState(), 0);
    }
    // Moving out before the press took also drops the pending task.
    send(0, 250, 120);
    send(2, child.getRight() + 17, 120);
    EXPECT_EQ(ctx.pendingTasks(), 0u);
}

struct Refuse : TouchListener {
    int seen = 0;
    bool onTouch(View*, MotionEvent*) override { return ++seen, false; }
};
struct Take : TouchListener {
    int seen = 0;
    bool onTouch(View*, MotionEvent*) override { return ++seen, true; }
};

struct RefusingView : View {
    using View::View;
    bool onTouchEvent(MotionEvent*) override { return false; }
};

// A press in the overlap goes to the earlier child when it accepts, else to
// the later one; later events follow the press target even outside it.
TEST(ViewTree, OverlappingViewsTakeInputInListOrder)
{
    ManualContext ctx;
    DecorView root(&ctx);
    View a(&ctx), b(&ctx);
    RefusingView refusing(&ctx);
    LayoutParams p(100, 100);
    Take takeA, takeB;
    Refuse refuse;
    a.setTouchListener(&takeA);
    b.setTouchListener(&takeB);
    refusing.setTouchListener(&refuse);
    MotionEvent press = ev(0, 75, 75), move = ev(2, 140, 140), outside = ev(0, 500, 500);

    root.addView(&a, &p);
    root.addView(&b, &p);
    a.layout(0, 0, 100, 100);
    b.layout(50, 50, 150, 150);
    EXPECT_TRUE(root.dispatchTouchEvent(&press));
    EXPECT_TRUE(root.dispatchTouchEvent(&move));
    EXPECT_EQ(takeA.seen, 2);
    EXPECT_EQ(takeB.seen, 0);

    root.addView(&refusing, 0, &p);  // the earlier child now refuses
    refusing.layout(0, 0, 100, 100);
    EXPECT_TRUE(root.dispatchTouchEvent(&press));
    EXPECT_EQ(refuse.seen, 1);
    EXPECT_EQ(takeB.seen, 1);

    // Outside every child: true, and the earlier target no longer gets events.
    EXPECT_TRUE(root.dispatchTouchEvent(&outside));
    EXPECT_TRUE(root.dispatchTouchEvent(&move));
    EXPECT_EQ(takeB.seen, 1);
    EXPECT_EQ(takeA.seen, 2);
}

TEST(ViewTree, AddViewAppendsReplacesAndIgnores)
{
    ManualContext ctx;
    FrameLayout g(&ctx);
    View a(&ctx), b(&ctx), c(&ctx);
    LayoutParams p(10, 20);
    p.anchorYaw = 33;
    g.addView(&a, &p);
    EXPECT_TRUE(g.needsLayout());
    EXPECT_EQ(a.getLayoutParams()->height, 20);
    EXPECT_FLOAT_EQ(a.getLayoutParams()->anchorYaw, 33);
    g.setNeedsLayout(false);
    g.addView(&b, 0, &p);  // replaces a
    EXPECT_EQ(g.getChildCount(), 1);
    EXPECT_EQ(g.getChildAt(0), &b);
    g.addView(&c, 1, &p);  // appends
    EXPECT_EQ(g.getChildCount(), 2);
    EXPECT_EQ(g.getChildAt(1), &c);
    LayoutParams q(7, 7);
    g.addView(&a, 5, &q);  // past the end: params only
    EXPECT_EQ(g.getChildCount(), 2);
    EXPECT_EQ(a.getLayoutParams()->width, 7);
    g.addView(&a, -1, &p);
    g.addView(nullptr, 0, &p);
    g.addView(&a, 0, nullptr);
    EXPECT_EQ(g.getChildAt(0), &b);
    g.removeView(&b);
    EXPECT_EQ(g.getChildAt(0), &c);
    g.removeAllViews();
    EXPECT_EQ(g.getChildCount(), 0);
}

TEST(ViewTree, MeasureLayoutAndVisibility)
{
    ManualContext ctx;
    DecorView root(&ctx);
    root.getLayoutParams()->width = 1920;
    root.getLayoutParams()->height = 1080;
    View panoView(&ctx), screenView(&ctx), hidden(&ctx);
    LayoutParams p0(64, 32);
    p0.anchorMode = 0;
    LayoutParams p1(40, 30);
    p1.anchorMode = 1;
    p1.anchorYaw = 30;
    p1.anchorPitch = -10;
    LayoutParams big(500, 500);
    root.addView(&panoView, &p0);
    root.addView(&screenView, &p1);
    root.addView(&hidden, &big);
    hidden.layout(1, 2, 3, 4);
    hidden.setVisibility(2);
    ctx.screenPoint[0] = 100.7f;
    ctx.screenPoint[1] = -20.9f;
    root.measure(1920, 1080);
    EXPECT_EQ(root.getMeasuredWidth(), 64);
    EXPECT_EQ(root.getMeasuredHeight(), 32);
    root.layout(0, 0, 1920, 1080);
    // Anchor 0, yaw 0 pitch 0: the middle of the root's layout size.
    EXPECT_EQ(panoView.getLeft(), 960);
    EXPECT_EQ(panoView.getTop(), 540);
    EXPECT_EQ(panoView.getRight(), 1024);
    // Anchor 1: the projected point, margins = measured size, truncated toward zero.
    EXPECT_FLOAT_EQ(ctx.lastSphere[0], 30);
    EXPECT_FLOAT_EQ(ctx.lastSphere[1], -10);
    EXPECT_EQ(ctx.lastMargins[0], 40);
    EXPECT_EQ(ctx.lastMargins[1], 30);
    EXPECT_EQ(screenView.getLeft(), 100);
    EXPECT_EQ(screenView.getTop(), -20);
    EXPECT_EQ(screenView.getBottom(), 10);
    // The hidden child keeps its frame.
    EXPECT_EQ(hidden.getLeft(), 1);
    EXPECT_EQ(hidden.getBottom(), 4);
}

TEST(ViewTree, CanvasQuadsPerPass)
{
    RecordingCanvas canvas;
    canvas.setSize(1920, 1080);
    canvas.setTargetSize(4096, 2048);
    canvas.setRect(960, 540, 64, 32);
    // Pass 0: x' = 960 * 4096 / 1920 = 2048, y' = 540 * 2048 / 1080 = 1024, size unscaled.
    const float* q = canvas.computeQuad(true);
    const float want0[8] = {0, 0, 0, -32.0f / 1024, 64.0f / 2048, 0, 64.0f / 2048, -32.0f / 1024};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(q[i], want0[i]) << i;
    // Pass 1: screen coordinates.
    canvas.setRect(0, 0, 960, 540);
    q = canvas.computeQuad(false);
    const float want1[8] = {-1, 1, -1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(q[i], want1[i]) << i;
    // Without a size nothing is drawn rather than dividing by zero.
    RecordingCanvas empty;
    uint8_t px[4] = {};
    empty.drawBitmap(px, 1, 1, 0, 0, 0, false);
    EXPECT_TRUE(empty.calls.empty());
}

TEST(ViewTree, DrawPassesAndStateImages)
{
    kvtest::TempDir dir;
    ASSERT_TRUE(kvengine::writeSolidPpm(dir.file("pressed.ppm"), 8, 4, 255, 0, 0));
    ASSERT_TRUE(kvengine::writeSolidPpm(dir.file("normal.ppm"), 6, 2, 0, 255, 0));
    ManualContext ctx;
    DecorView root(&ctx);
    View onScreen(&ctx), inPano(&ctx), hidden(&ctx);
    LayoutParams p1(60, 20);
    p1.rotationZ = 12;
    LayoutParams p0(60, 20);
    p0.anchorMode = 0;
    root.addView(&onScreen, &p1);
    root.addView(&inPano, &p0);
    root.addView(&hidden, &p1);
    onScreen.setStateImages(dir.file("pressed.ppm"), dir.file("normal.ppm"));
    inPano.setStateImages(dir.file("pressed.ppm"), dir.file("missing.ppm"));
    hidden.setStateImages(dir.file("pressed.ppm"), dir.file("normal.ppm"));
    hidden.setVisibility(2);
    onScreen.stateImages()->wait();
    inPano.stateImages()->wait();
    hidden.stateImages()->wait();
    onScreen.layout(100, 50, 160, 70);
    RecordingCanvas canvas;
    canvas.setSize(200, 100);
    canvas.setTargetSize(400, 200);

    root.draw(&canvas, 1);
    ASSERT_EQ(canvas.calls.size(), 1u);  // only the normal image of the on-screen view
    EXPECT_EQ(canvas.calls[0].width, 6);
    EXPECT_EQ(canvas.calls[0].height, 2);
    EXPECT_FLOAT_EQ(canvas.calls[0].rotation[2], 12);
    EXPECT_FLOAT_EQ(canvas.calls[0].quad[0], 0.0f);
    EXPECT_FLOAT_EQ(canvas.calls[0].quad[1], 0.0f);
    EXPECT_FLOAT_EQ(canvas.calls[0].quad[4], 0.6f);
    EXPECT_FLOAT_EQ(canvas.calls[0].centre[0], 0.3f);
    EXPECT_EQ(canvas.calls[0].pixels[1], 255);  // green

    // The pass-0 view has no normal image: nothing drawn until it is pressed.
    canvas.calls.clear();
    root.draw(&canvas, 0);
    EXPECT_TRUE(canvas.calls.empty());
    MotionEvent press = ev(0, 0, 0);
    inPano.onTouchEvent(&press);
    ctx.clockMs += 200;
    ctx.frame();
    root.draw(&canvas, 0);
    ASSERT_EQ(canvas.calls.size(), 1u);
    EXPECT_EQ(canvas.calls[0].width, 8);
    EXPECT_EQ(canvas.calls[0].pixels[0], 255);  // red
}

TEST(ViewTree, DeletingAViewWithAPendingPressAndARunningLoad)
{
    kvtest::TempDir dir;
    ASSERT_TRUE(kvengine::writeSolidPpm(dir.file("big.ppm"), 2000, 1000, 10, 20, 30));
    ManualContext ctx;
    View* other = new View(&ctx);
    MotionEvent press = ev(0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        View* v = new View(&ctx);
        v->setStateImages(dir.file("big.ppm"), dir.file("big.ppm"));
        v->onTouchEvent(&press);
        if (i == 0)
            other->onTouchEvent(&press);  // same due time as v's task
        delete v;
    }
    EXPECT_EQ(ctx.pendingTasks(), 1u);  // only the other view's task is left
    ctx.clockMs += 200;
    ctx.frame();
    EXPECT_EQ(other->pressState(), 1);
    delete other;
}

}  // namespace
