#include "reports/pack_clusters.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(PackClusters, AnItgPackWithChartsThatAreNot)
{
    pack_clusters c = cluster_pack({{"a", 8.6}, {"b", 9.4}, {"c", 10.2}, {"d", 7.9}, {"e", 9.0},
                                    {"f", 0.4}, {"g", 24.0}},
                                   3.0);
    EXPECT_EQ(c.charts, 7);
    EXPECT_EQ(c.near_itg, 5);
    EXPECT_EQ(c.near_null, 1);
    EXPECT_EQ(c.elsewhere, 1);
    EXPECT_EQ(c.majority, target_kind::itg);
    EXPECT_EQ(c.outliers, (std::vector<std::string>{"f", "g"}));
    EXPECT_DOUBLE_EQ(c.median_ms, 9.0);
    EXPECT_FALSE(c.agree); // 5 of 7 near the median: not three in four
}

TEST(PackClusters, OnlyShiftsThatGatherAgree)
{
    EXPECT_TRUE(cluster_pack({{"a", 0.5}, {"b", -0.5}, {"c", 1.0}, {"d", 0.0}}, 3).agree);
    EXPECT_EQ(cluster_pack({{"a", 0.5}, {"b", -0.5}, {"c", 1.0}}, 3).majority, target_kind::null);
    pack_clusters wide = cluster_pack({{"a", -25}, {"b", -3}, {"c", 12}, {"d", 31}}, 3);
    EXPECT_FALSE(wide.agree);
    EXPECT_FALSE(wide.majority);
    EXPECT_TRUE(wide.outliers.empty());
    EXPECT_FALSE(cluster_pack({{"one", 9}}, 3).agree);
    EXPECT_TRUE(std::isnan(cluster_pack({}, 3).median_ms));
    // An even count: halfway between the middle two.
    EXPECT_DOUBLE_EQ(cluster_pack({{"a", 0}, {"b", 4}, {"c", 2}, {"d", 9}}, 3).median_ms, 3.0);
    // A tolerance wide enough to hold both places: each shift counts once, nearer.
    pack_clusters both = cluster_pack({{"a", 4.0}, {"b", 5.0}}, 6);
    EXPECT_EQ(both.near_null, 1);
    EXPECT_EQ(both.near_itg, 1);
}

TEST(PackClusters, TheMedianAndTheAgreementAreTakenAgainstEachChartsTarget)
{
    // All four sit 9 ms after their beats: ITG-synced, all of them. Against
    // their targets two are in sync and two 9 ms off: no agreement.
    pack_clusters c = cluster_pack({{"a", 9, 9}, {"b", 9, 9}, {"c", 9, 0}, {"d", 9, 0}}, 3);
    EXPECT_EQ(c.near_itg, 4);
    EXPECT_EQ(c.majority, target_kind::itg);
    EXPECT_DOUBLE_EQ(c.median_ms, 4.5);
    EXPECT_FALSE(c.agree);
    pack_clusters itg = cluster_pack({{"a", 9.5, 9}, {"b", 8.5, 9}, {"c", 9, 9}}, 3);
    EXPECT_DOUBLE_EQ(itg.median_ms, 0);
    EXPECT_TRUE(itg.agree);
}
