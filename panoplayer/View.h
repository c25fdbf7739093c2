// A small retained view tree drawn over the panorama (pass 1, on screen) and
// into it (pass 0, inside the offscreen equirectangular pass), with the
// canvas that turns pixel rectangles into the canvas drawer's quads.
// Everything but the state-image loader runs on the player's draw thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "panoplayer/Context.h"
#include "panoplayer/ImageDecoder.h"

struct canvasRender;

namespace KavoPanoPlayer {

void sleepMilliseconds(int ms);
void sleepSeconds(int s);

enum MotionAction { MotionEvent_DOWN = 0, MotionEvent_UP = 1, MotionEvent_MOVE = 2 };

struct MotionEvent {
    int action = 0;  // 0 press, 1 release, 2 move
    int x = 0, y = 0;
    float getX() const { return static_cast<float>(x); }
    float getY() const { return static_cast<float>(y); }
    float getRawX() const { return 0.0f; }
    float getRawY() const { return 0.0f; }
};

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool contains(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
    static bool isValid(int /*x*/, int /*y*/, int w, int h) { return w > 0 && h > 0; }
};

class LayoutParams {
public:
    LayoutParams(int w = 0, int h = 0) : width(w), height(h) {}
    virtual ~LayoutParams() = default;
    void copyFrom(const LayoutParams& o);

    int width, height;
    int anchorMode = 1;  // 0 in the panorama picture (pass 0), 1 on screen (pass 1)
    float rotationX = 0.0f, rotationY = 0.0f, rotationZ = 0.0f;
    float scale = 1.0f;
    float anchorYaw = 0.0f, anchorPitch = 0.0f;
};

class MarginLayoutParams : public LayoutParams {
public:
    using LayoutParams::LayoutParams;
    void setMargins(int a, int b, int c, int d) { margins[2] = a, margins[3] = b, margins[0] = c, margins[1] = d; }
    int margins[4] = {0, 0, 0, 0};
};

class Canvas {
public:
    Canvas() = default;
    virtual ~Canvas() = default;

    void setDrawer(canvasRender* drawer) { drawer_ = drawer; }
    canvasRender* getDrawer() const { return drawer_; }
    void setSize(int w, int h) { width_ = w, height_ = h; }
    void setTargetSize(int w, int h) { targetWidth_ = w, targetHeight_ = h; }
    void translate(int dx, int dy) { rectX_ += dx, rectY_ += dy; }
    void setRect(int x, int y, int w, int h) { rectX_ = x, rectY_ = y, rectWidth_ = w, rectHeight_ = h; }
    void setRect(const Rect& r) { setRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
    void fillColor(float r, float g, float b, float a, bool toTarget = false);
    void drawBitmap(const uint8_t* rgba, int w, int h, float rotX, float rotY, float rotZ, bool toTarget);
    void drawBitmapQuad(const uint8_t* rgba, int w, int h, const float* quad, float rotX, float rotY, float rotZ);
    void scale(float, float) {}
    void rotate(float, float) {}
    void clip(int, int, int, int) {}

    // The current rectangle's corners: (left, top), (left, bottom), (right, top), (right, bottom).
    const float* computeQuad(bool toTarget);

protected:
    // The drawer calls; a test replaces them to record what would be drawn.
    virtual void drawerBitmap(const float* quad, float cx, float cy, float rotX, float rotY, float rotZ,
                              const uint8_t* rgba, int w, int h);
    virtual void drawerRect(const float* quad, const float* rgba);

    canvasRender* drawer_ = nullptr;
    int width_ = 0, height_ = 0;
    int targetWidth_ = 0, targetHeight_ = 0;
    int rectX_ = 0, rectY_ = 0, rectWidth_ = 0, rectHeight_ = 0;
    float quad_[8] = {};
};

class View;

class ClickListener {
public:
    virtual ~ClickListener() = default;
    virtual void onClick(View* view) = 0;
};

class TouchListener {
public:
    virtual ~TouchListener() = default;
    virtual bool onTouch(View* view, MotionEvent* event) = 0;
};

// The two state images of a view, decoded to RGBA on a thread of their own.
// The records are locked: the thread fills them while drawing reads them.
class StateImages {
public:
    StateImages() = default;
    ~StateImages();  // joins the loader thread, then frees the pixels
    void load(std::string pressedPath, std::string normalPath);
    void wait();  // until the running load is done
    // Calls fn(pixels, width, height) under the lock when the image has pixels.
    template <typename Fn>
    void withImage(int index, Fn fn)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (images_[index].pixels)
            fn(images_[index].pixels, images_[index].width, images_[index].height);
    }

private:
    void run();
    std::mutex mutex_;
    std::thread thread_;
    DecodedImage images_[2];  // 0 drawn when pressed, 1 when normal
    std::string paths_[2];
};

class View {
public:
    explicit View(Context* player);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    virtual void measure(int widthSpec, int heightSpec) { onMeasure(widthSpec, heightSpec); }
    virtual void layout(int l, int t, int r, int b);
    virtual void draw(Canvas* canvas, int pass);
    virtual void drawChildren(Canvas*, int) {}
    virtual bool dispatchTouchEvent(MotionEvent* event);
    virtual bool onTouchEvent(MotionEvent* event);
    virtual void onPressedChanged() {}
    virtual void getFrame(Rect* out) const;
    virtual void onMeasure(int widthSpec, int heightSpec);
    virtual void onLayout(bool, int, int, int, int) {}
    virtual void onDraw(Canvas* canvas, int pass);

    void setClickListener(ClickListener* l) { clickListener_ = l; }
    void setTouchListener(TouchListener* l) { touchListener_ = l; }
    LayoutParams* getLayoutParams() { return layoutParams_; }
    void setVisibility(int v) { visibility_ = v; }
    int getVisibility() const { return visibility_; }
    int getMeasuredWidth() const { return measuredWidth_; }
    int getMeasuredHeight() const { return measuredHeight_; }
    int getLeft() const { return left_; }
    int getTop() const { return top_; }
    int getRight() const { return right_; }
    int getBottom() const { return bottom_; }
    int getWidth() const { return right_ - left_; }
    int getHeight() const { return bottom_ - top_; }
    void setName(std::string n) { name_ = std::move(n); }
    std::string getName() const { return name_; }
    Context* getPlayer() const { return player_; }
    void setMeasuredSize(int w, int h) { measuredWidth_ = w, measuredHeight_ = h; }
    void setFrame(int l, int t, int r, int b);
    bool performClick();
    void invalidate() {}
    // Paths of the pressed image, then the normal image; loads them on a thread.
    void setStateImages(std::string pressedPath, std::string normalPath);
    StateImages* stateImages() { return &stateImages_; }

    int pressState() const { return pressState_; }
    int imageState() const { return imageState_; }

    static constexpr int kPrePressMs = 115;
    static constexpr int kClickMs = 500;
    static constexpr int kTouchSlop = 16;

protected:
    static void pressTimeout(void* view);
    void cancelPendingPress();

    ClickListener* clickListener_ = nullptr;
    TouchListener* touchListener_ = nullptr;
    LayoutParams* layoutParams_;
    Context* player_;
    int visibility_ = 0;
    int measuredWidth_ = 0, measuredHeight_ = 0;
    int left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
    bool frameChanged_ = false;
    int pressState_ = 0;  // 0 idle, 2 pre-pressed, 1 pressed
    int imageState_ = 0;  // 0 normal image, 1 pressed image
    int64_t pressDeadline_ = 0;
    int64_t clickDeadline_ = 0;
    std::string name_;
    StateImages stateImages_;
};

class ViewGroup : public View {
public:
    explicit ViewGroup(Context* player) : View(player) {}

    void drawChildren(Canvas* canvas, int pass) override;
    bool dispatchTouchEvent(MotionEvent* event) override;

    void addView(View* child, LayoutParams* params) { addView(child, getChildCount(), params); }
    void addView(View* child, int index, LayoutParams* params);
    void removeView(View* child);
    void removeAllViews();
    View* getChildAt(int index) const;
    int getChildCount() const { return static_cast<int>(children_.size()); }
    bool needsLayout() const { return needsLayout_; }
    void setNeedsLayout(bool v) { needsLayout_ = v; }

protected:
    bool needsLayout_ = false;
    std::vector<View*> children_;  // not owned
    Rect hitRect_, drawRect_;
    View* touchTarget_ = nullptr;
};

class FrameLayout : public ViewGroup {
public:
    explicit FrameLayout(Context* player) : ViewGroup(player) {}
    void onMeasure(int widthSpec, int heightSpec) override;
    void onLayout(bool changed, int l, int t, int r, int b) override;
    void measureChild(View* child, int widthSpec, int heightSpec);
    bool checkLayoutParams(int, int, int) { return true; }
};

class DecorView : public FrameLayout {
public:
    explicit DecorView(Context* player) : FrameLayout(player) {}
};

class Fragment {
public:
    Fragment() = default;
    virtual ~Fragment() = default;
    virtual void onAttached() {}
    virtual void onRootView(View*) {}
    virtual void onDetached() {}
    View* getRootView() const { return rootView_; }
    void setRootView(View* v) { rootView_ = v; }

private:
    View* rootView_ = nullptr;
};

}  // namespace KavoPanoPlayer
