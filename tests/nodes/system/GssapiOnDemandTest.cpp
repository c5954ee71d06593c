#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// The stand-ins the program gives libgit2, declared as libgit2 sees them.
extern "C"
{
    struct TestOid
    {
        uint32_t length;
        void* elements;
    };
    struct TestOidSet
    {
        size_t count;
        TestOid* elements;
    };
    struct TestBuffer
    {
        size_t length;
        void* value;
    };
    extern TestOid* GSS_C_NT_HOSTBASED_SERVICE;
    uint32_t gss_indicate_mechs(uint32_t* minorStatus, TestOidSet** mechanisms);
    uint32_t gss_release_oid_set(uint32_t* minorStatus, TestOidSet** set);
    uint32_t gss_import_name(uint32_t* minorStatus, TestBuffer* nameBuffer, TestOid* nameType, void** name);
    uint32_t gss_release_name(uint32_t* minorStatus, void** name);
}

// The system's GSSAPI library is opened on the first call and answers through the stand-ins,
// host-based service names included.
TEST(GssapiOnDemandTest, CallsReachTheSystemLibrary)
{
    uint32_t minor = 1;
    TestOidSet* mechanisms = nullptr;
    ASSERT_EQ(gss_indicate_mechs(&minor, &mechanisms), 0u);
    ASSERT_NE(mechanisms, nullptr);
    EXPECT_GE(mechanisms->count, 1u);
    EXPECT_EQ(gss_release_oid_set(&minor, &mechanisms), 0u);

    char service[] = "HTTP@git.example.com";
    TestBuffer buffer{std::strlen(service), service};
    void* name = nullptr;
    ASSERT_EQ(gss_import_name(&minor, &buffer, GSS_C_NT_HOSTBASED_SERVICE, &name), 0u);
    EXPECT_NE(name, nullptr);
    EXPECT_EQ(gss_release_name(&minor, &name), 0u);
}
