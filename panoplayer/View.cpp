/*
 * Measures, places and draws a tree of views and routes touches through it. Measuring must come
 * before layout: FrameLayout::onMeasure gathers the children's sizes, and onLayout combines them
 * with the anchors to set the frames. Drawing hands a child's frame to the Canvas, where
 * computeQuad turns it into corners for the drawer. A touch goes to the view that took the press,
 * and a task posted to the player tells a press from a brief tap. StateImages decodes pictures on
 * its own thread and shares them with drawing under a mutex.
 */
#include "panoplayer/View.h"

#include "platform/kv_picture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "render/canvasRender.h"

namespace KavoPanoPlayer {

void sleepMilliseconds(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
void sleepSeconds(int s) { sleepMilliseconds(s * 1000); }

void LayoutParams::copyFrom(const LayoutParams& o)
{
    width = o.width;
    height = o.height;
    anchorMode = o.anchorMode;
    rotationX = o.rotationX;
    rotationY = o.rotationY;
    rotationZ = o.rotationZ;
    scale = o.scale;
    anchorYaw = o.anchorYaw;
    anchorPitch = o.anchorPitch;
}

// ---- Canvas ----

const float* Canvas::computeQuad(bool toTarget)
{
    // Maps the rectangle to -1..1 with y pointing up, hence the negated vertical values. For the
    // target only the position is scaled, not the size: with width_ 1000, targetWidth_ 2000,
    // rectX_ 250 and rectWidth_ 200, x becomes 500, left (500 - 1000) / 1000 = -0.5 and right
    // -0.3.
    int W = width_, H = height_;
    double x = rectX_, y = rectY_;
    if (toTarget) {
        W = targetWidth_;
        H = targetHeight_;
        if (width_ > 0 && height_ > 0) {
            x = static_cast<double>(static_cast<int64_t>(static_cast<double>(rectX_) * targetWidth_ / width_));
            y = static_cast<double>(static_cast<int64_t>(static_cast<double>(rectY_) * targetHeight_ / height_));
        }
    }
    const int hwi = W / 2, hhi = H / 2;
    // A size of 0 or 1 halves to 0 and would divide by zero below; on null, fillColor and
    // drawBitmap draw nothing.
    if (hwi == 0 || hhi == 0) {
        std::fill(quad_, quad_ + 8, 0.0f);
        return nullptr;
    }
    const double hw = hwi, hh = hhi;
    const float left = static_cast<float>((x - hw) / hw);
    const float right = static_cast<float>((x - hw + rectWidth_) / hw);
    const float top = static_cast<float>(-(y - hh) / hh);
    const float bottom = static_cast<float>(-(y - hh + rectHeight_) / hh);
    const float q[8] = {left, top, left, bottom, right, top, right, bottom};
    std::copy(q, q + 8, quad_);
    return quad_;
}

void Canvas::fillColor(float r, float g, float b, float a, bool toTarget)
{
    if (!computeQuad(toTarget))
        return;
    const float rgba[4] = {r, g, b, a};
    drawerRect(quad_, rgba);
}

void Canvas::drawBitmap(const uint8_t* rgba, int w, int h, float rotX, float rotY, float rotZ, bool toTarget)
{
    if (!computeQuad(toTarget))
        return;
    drawerBitmap(quad_, (quad_[0] + quad_[4]) / 2, (quad_[1] + quad_[3]) / 2, rotX, rotY, rotZ, rgba, w, h);
}

void Canvas::drawBitmapQuad(const uint8_t* rgba, int w, int h, const float* quad, float rotX, float rotY, float rotZ)
{
    drawerBitmap(quad, (quad[0] + quad[4]) / 2, (quad[1] + quad[3]) / 2, rotX, rotY, rotZ, rgba, w, h);
}

void Canvas::drawerBitmap(const float* quad, float cx, float cy, float rotX, float rotY, float rotZ,
                          const uint8_t* rgba, int w, int h)
{
    if (drawer_)
        canvasRender_drawBitmap(drawer_, quad, cx, cy, rotX, rotY, rotZ, rgba, w, h);
}

void Canvas::drawerRect(const float* quad, const float* rgba)
{
    if (drawer_)
        canvasRender_drawRect(drawer_, quad, rgba);
}

// ---- StateImages ----

StateImages::~StateImages()
{
    // The loader writes images_, so it has to end before the pixels are freed.
    wait();
    for (DecodedImage& img : images_)
        kv_picture_free(img.pixels);
}

void StateImages::wait()
{
    if (thread_.joinable())
        thread_.join();
}

void StateImages::load(std::string pressedPath, std::string normalPath)
{
    // A running load still reads paths_, and assigning to a joinable std::thread would terminate
    // the program. A second load therefore blocks its caller until the first is done.
    wait();
    paths_[0] = std::move(pressedPath);
    paths_[1] = std::move(normalPath);
    thread_ = std::thread(&StateImages::run, this);
}

void StateImages::run()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (DecodedImage& img : images_) {
            kv_picture_free(img.pixels);
            img = DecodedImage();
        }
    }
    ImageDecoder decoder;
    for (int i = 0; i < 2; ++i) {
        DecodedImage img;
        // Decoding runs outside the lock so that drawing need not wait for it. A failed image
        // leaves its slot empty, and the other one is still tried.
        if (!decoder.decodeImage(paths_[i], 10000, &img, IMAGE_FORMAT_RGBA))
            continue;
        std::lock_guard<std::mutex> lock(mutex_);
        images_[i] = img;
    }
}

// ---- View ----

View::View(Context* player) : layoutParams_(new LayoutParams(0, 0)), player_(player) {}

View::~View()
{
    // Its press task must never run on a deleted view.
    if (player_)
        player_->removeAll(this);
    delete layoutParams_;
}

void View::layout(int l, int t, int r, int b)
{
    setFrame(l, t, r, b);
    onLayout(frameChanged_, l, t, r, b);
}

void View::setFrame(int l, int t, int r, int b)
{
    frameChanged_ = l != left_ || t != top_ || r != right_ || b != bottom_;
    left_ = l;
    top_ = t;
    right_ = r;
    bottom_ = b;
}

void View::draw(Canvas* canvas, int pass)
{
    onDraw(canvas, pass);
    drawChildren(canvas, pass);
}

void View::onDraw(Canvas* canvas, int pass)
{
    // The slot runs opposite to the state: imageState_ 0 picks slot 1, the normal image, and 1
    // picks slot 0. The canvas rectangle must already be this view's frame, as
    // ViewGroup::drawChildren sets it.
    const int image = imageState_ == 0 ? 1 : 0;
    stateImages_.withImage(image, [&](const uint8_t* pixels, int w, int h) {
        canvas->drawBitmap(pixels, w, h, layoutParams_->rotationX, layoutParams_->rotationY,
                           layoutParams_->rotationZ, pass == 0);
    });
}

void View::getFrame(Rect* out) const
{
    out->left = left_;
    out->top = top_;
    out->right = right_;
    out->bottom = bottom_;
}

void View::onMeasure(int, int) { setMeasuredSize(layoutParams_->width, layoutParams_->height); }

bool View::performClick()
{
    if (clickListener_)
        clickListener_->onClick(this);
    return true;
}

void View::setStateImages(std::string pressedPath, std::string normalPath)
{
    stateImages_.load(std::move(pressedPath), std::move(normalPath));
}

bool View::dispatchTouchEvent(MotionEvent* event)
{
    if (touchListener_ && touchListener_->onTouch(this, event))
        return true;
    return onTouchEvent(event);
}

// Runs as the posted task once a press has lasted kPrePressMs. For a press at 1000 it is due at
// 1115: a release at 1100 finds state 2 and gives no click, one at 1200 finds state 1 and clicks.
void View::pressTimeout(void* argument)
{
    View* v = static_cast<View*>(argument);
    if (v->pressDeadline_ == 0)
        return;
    v->pressState_ = 1;
    v->imageState_ = 1;
    v->onPressedChanged();
    v->clickDeadline_ = v->player_->now() + kClickMs;
    v->pressDeadline_ = 0;
}

void View::cancelPendingPress()
{
    // The task is named by its due time and this view, so the deadline must keep the posted value
    // until the task is removed.
    if (pressDeadline_ != 0 && player_)
        player_->remove(pressDeadline_, this);
    pressDeadline_ = 0;
}

bool View::onTouchEvent(MotionEvent* event)
{
    switch (event->action) {
    case MotionEvent_DOWN: {
        // A second press without a release would otherwise leave two tasks pending, with
        // pressDeadline_ naming only the later one.
        cancelPendingPress();
        pressState_ = 2;
        if (!player_)
            break;
        pressDeadline_ = player_->now() + kPrePressMs;
        Task task;
        task.dueTime = pressDeadline_;
        task.argument = this;
        task.function = &View::pressTimeout;
        player_->post(task);
        break;
    }
    case MotionEvent_MOVE: {
        const int x = event->x, y = event->y;
        // The finger may stray kTouchSlop pixels: for a view from 100 to 200, x from 84 to 215
        // still counts as inside. Beyond that the state drops to 0, and coming back does not
        // revive the press.
        if (x < left_ - kTouchSlop || x >= right_ + kTouchSlop || y < top_ - kTouchSlop || y >= bottom_ + kTouchSlop) {
            cancelPendingPress();
            if (pressState_ == 2)
                pressState_ = 0;
            if (pressState_ == 1) {
                clickDeadline_ = 0;
                pressState_ = 0;
                imageState_ = 0;
                onPressedChanged();
            }
        }
        break;
    }
    case MotionEvent_UP:
        if (pressState_ == 2) {
            // Released before the press took: no click and no late pressed image.
            cancelPendingPress();
            pressState_ = 0;
        } else if (pressState_ == 1) {
            clickDeadline_ = 0;
            imageState_ = 0;
            performClick();
        }
        break;
    default:
        break;
    }
    return true;
}

// ---- ViewGroup ----

void ViewGroup::addView(View* child, int index, LayoutParams* params)
{
    if (index < 0 || !child || !params)
        return;
    child->getLayoutParams()->copyFrom(*params);
    const int count = getChildCount();
    // An index below the count replaces the child there rather than shifting the others; one equal
    // to the count appends.
    if (index < count)
        children_[static_cast<size_t>(index)] = child;
    else if (index == count)
        children_.push_back(child);
    needsLayout_ = true;
}

void ViewGroup::removeView(View* child)
{
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it != children_.end())
        children_.erase(it);
    // Otherwise later moves and the release would still go to the removed view.
    if (touchTarget_ == child)
        touchTarget_ = nullptr;
}

void ViewGroup::removeAllViews()
{
    children_.clear();
    touchTarget_ = nullptr;
}

View* ViewGroup::getChildAt(int index) const
{
    return index >= 0 && index < getChildCount() ? children_[static_cast<size_t>(index)] : nullptr;
}

void ViewGroup::drawChildren(Canvas* canvas, int pass)
{
    for (View* child : children_) {
        if (child->getVisibility() == 2 || child->getLayoutParams()->anchorMode != pass)
            continue;
        child->getFrame(&drawRect_);
        // Set anew for each child, since a nested group moves the canvas rectangle to its own
        // children.
        canvas->setRect(drawRect_);
        child->draw(canvas, pass);
    }
    getFrame(&drawRect_);
}

bool ViewGroup::dispatchTouchEvent(MotionEvent* event)
{
    const int x = event->x, y = event->y;
    if (event->action == MotionEvent_DOWN) {
        // A press picks the first child in list order that holds the point and takes the event.
        // Moves and the release then go to it without a hit test, so a view can notice the finger
        // leaving it.
        touchTarget_ = nullptr;
        for (View* child : children_) {
            if (child->getVisibility() == 2)
                continue;
            child->getFrame(&hitRect_);
            if (hitRect_.contains(x, y) && child->dispatchTouchEvent(event)) {
                touchTarget_ = child;
                return true;
            }
        }
    }
    return touchTarget_ ? touchTarget_->dispatchTouchEvent(event) : true;
}

// ---- FrameLayout ----

void FrameLayout::measureChild(View* child, int widthSpec, int heightSpec)
{
    if (child)
        child->measure(widthSpec, heightSpec);
}

void FrameLayout::onMeasure(int widthSpec, int heightSpec)
{
    // Children share the same space, so each dimension is a maximum, not a sum: 100 by 50 and 80
    // by 120 give 100 by 120.
    int w = 0, h = 0;
    for (View* child : children_) {
        if (child->getVisibility() == 2)
            continue;
        measureChild(child, widthSpec, heightSpec);
        w = std::max(w, child->getMeasuredWidth());
        h = std::max(h, child->getMeasuredHeight());
    }
    setMeasuredSize(w, h);
}

void FrameLayout::onLayout(bool, int, int, int, int)
{
    for (View* child : children_) {
        if (child->getVisibility() == 2)
            continue;
        const int mw = child->getMeasuredWidth(), mh = child->getMeasuredHeight();
        const LayoutParams* p = child->getLayoutParams();
        float x = 0.0f, y = 0.0f;
        // Mode 0 scales the picture position by the layout's own size: 0.25 of a width of 2000
        // puts the child's left edge at 500. Mode 1 asks the player for the screen position, and
        // without a player the child stays at 0, 0.
        if (p->anchorMode == 0) {
            float uv[2];
            sphereToEquirect(p->anchorYaw, p->anchorPitch, uv);
            x = uv[0] * static_cast<float>(layoutParams_->width);
            y = uv[1] * static_cast<float>(layoutParams_->height);
        } else if (p->anchorMode == 1 && player_) {
            float out[2] = {0.0f, 0.0f};
            player_->sphereToScreen(p->anchorYaw, p->anchorPitch, mw, mh, out);
            x = out[0];
            y = out[1];
        }
        // A far-off position (a point behind the viewer) must not overflow.
        const int ix = static_cast<int>(std::max(-1.0e6f, std::min(1.0e6f, x)));
        // A NaN ends at 1.0e6 as well, because std::min keeps its first argument when the
        // comparison fails.
        const int iy = static_cast<int>(std::max(-1.0e6f, std::min(1.0e6f, y)));
        child->layout(ix, iy, ix + mw, iy + mh);
    }
}

}  // namespace KavoPanoPlayer
