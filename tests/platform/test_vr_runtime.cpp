// The headset runtime layer: the default refuses, an installed one is used.
#include "platform/kv_vr.h"

#include <gtest/gtest.h>

namespace {

TEST(HeadsetRuntime, DefaultRefusesAndAnInstalledRuntimeIsUsed)
{
    const KvVrRuntime *def = kvvr_runtime();
    EXPECT_EQ(KVVR_ERROR_NO_RUNTIME, def->connect(def->self));
    EXPECT_FALSE(def->hasCompositor(def->self));

    KvVrRuntime custom = *def;
    custom.connect = [](void *) { return KVVR_OK; };
    kvvr_setRuntime(&custom);
    EXPECT_EQ(KVVR_OK, kvvr_runtime()->connect(nullptr));
    kvvr_setRuntime(nullptr);
    EXPECT_EQ(def, kvvr_runtime());
}

}  // namespace
