// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/soap/SoapTestSupport.h"

#include "soap/CollectionServices.h"
#include "soap/ProxyDiscovery.h"
#include "soap/oruSoap.h"
#include "support/Preferences.h"

#include <gtest/gtest.h>

namespace pondrel {

namespace {

TEST(ProxyDiscovery, WithoutAProxyTheDefaultsStayAndTransfersGoDirect)
{
    ServiceFixture fixture;
    QString host = QStringLiteral("untouched");
    QString port;
    EXPECT_FALSE(ProxyDiscovery::getHTTPProxySetting(host, port));
    EXPECT_EQ(host, QStringLiteral("untouched"));
    EXPECT_EQ(port, QStringLiteral("80"));
    EXPECT_FALSE(ProxyDiscovery::getHTTPSProxySetting(host, port));
    EXPECT_EQ(port, QStringLiteral("443"));
    QString user;
    QString password;
    EXPECT_TRUE(ProxyDiscovery::getProxyUserForProtocol(
        ProxyDiscovery::kHTTPProxyProtocol, user, password));
    EXPECT_TRUE(user.isNull());
    EXPECT_TRUE(password.isNull());
    EXPECT_FALSE(ProxyDiscovery::getProxyUserForProtocol(QStringLiteral("ftpx"), user, password));

    CollectionServices collection;
    EXPECT_FALSE(collection.hasHTTPProxy());
    collection.CheckComputer({QStringLiteral("k"), QStringLiteral("C")});
    ASSERT_EQ(fixture.server.requests().size(), 1u);
    EXPECT_TRUE(fixture.server.requests()[0].head.startsWith(
        "POST /Pondrel/CollectionServices.asmx HTTP/1.1\r\n"));
}

TEST(ProxyDiscovery, TheHttpProxyOfTheSettingsCarriesEveryTransfer)
{
    ServiceFixture fixture;
    LoopbackHttpServer proxy;
    ScopedEnvironment service("PONDREL_SERVICE_URL", "http://pondrel.invalid:8642");
    ScopedEnvironment httpProxy(
        "http_proxy", "http://alice:s%40cret@127.0.0.1:" + QByteArray::number(proxy.port()));
    ScopedEnvironment httpsProxy("https_proxy", "http://secure-proxy.invalid");

    QString host;
    QString port;
    EXPECT_TRUE(ProxyDiscovery::getHTTPProxySetting(host, port));
    EXPECT_EQ(host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(port, QString::number(proxy.port()));
    EXPECT_TRUE(ProxyDiscovery::getHTTPSProxySetting(host, port));
    EXPECT_EQ(host, QStringLiteral("secure-proxy.invalid"));
    EXPECT_EQ(port, QStringLiteral("443"));
    QString user;
    QString password;
    EXPECT_TRUE(ProxyDiscovery::getProxyUserForProtocol(
        ProxyDiscovery::kHTTPProxyProtocol, user, password));
    EXPECT_EQ(user, QStringLiteral("alice"));
    EXPECT_EQ(password, QStringLiteral("s@cret"));

    ASSERT_TRUE(Preferences::shared().setValue(QStringLiteral("Debug"), true));
    StandardErrorCapture capture;
    CollectionServices collection;
    const QByteArray log = capture.finish();
    EXPECT_TRUE(log.contains("proxyHTTPuserPassword: alice:********\n")) << log.data();
    EXPECT_FALSE(log.contains("s@cret")) << log.data();
    EXPECT_TRUE(collection.hasHTTPProxy());
    EXPECT_TRUE(collection.hasHTTPSProxy());
    EXPECT_EQ(collection.proxyHTTPHost(), QStringLiteral("127.0.0.1"));
    collection.CheckComputer({QStringLiteral("k"), QStringLiteral("C")});
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_TRUE(proxy.requests()[0].head.startsWith(
        "POST http://pondrel.invalid:8642/Pondrel/CollectionServices.asmx HTTP/1.1\r\n"))
        << proxy.requests()[0].head.data();
    // The credentials are known but, as the proxy settings say, not sent.
    EXPECT_FALSE(proxy.requests()[0].hasHeader("Proxy-Authorization"));
}

} // namespace

} // namespace pondrel
