/*
 * Pins the table that maps exported JavaScript names to RCTVitalhold methods. Sample rows are
 * compared field by field, and then a pass over the whole table checks what must hold for each
 * row: the signature text begins with the row's name, and no name occurs twice. Row count and row
 * positions are part of what is tested, so adding or moving an export means updating the numbers
 * here.
 */
#include "health/MethodTable.h"

#include "health/RCTVitalhold.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(MethodTable, RowsInExportOrderWithTheirSignatures) {
  const auto table = health::methodTable();
  // Fatal, since the cases below index the table up to row 91 and must not run on a shorter one.
  ASSERT_EQ(table.size(), 91u);
  constexpr health::StoreMaking kForwarder = health::StoreMaking::byForwarder;
  constexpr health::StoreMaking kOwn = health::StoreMaking::byImplementation;
  struct Case {
    std::size_t row;  // 1-based, as in the export list
    const char* jsName;
    health::Implementation implementation;
    health::StoreMaking store;
    const char* signature;
  };
  const Case cases[] = {
      {1, "isAvailable", &RCTVitalhold::isHealthKitAvailable, kOwn, "isAvailable:(RCTResponseSenderBlock)callback"},
      {2, "initHealthKit", &RCTVitalhold::initializeHealthKit, kOwn,
       "initHealthKit:(NSDictionary *)input callback:(RCTResponseSenderBlock)callback"},
      {18, "getLatestBmi", &RCTVitalhold::body_getLatestBodyMassIndex, kForwarder,
       "getLatestBmi:(NSDictionary *)input callback:(RCTResponseSenderBlock)callback"},
      {28, "getStepCount", &RCTVitalhold::fitness_getStepCountOnDay, kForwarder,
       "getStepCount:(NSDictionary *)input callback:(RCTResponseSenderBlock)callback"},
      {50, "saveHeartRateSample", &RCTVitalhold::vitals_saveHeartRateSample, kForwarder,
       "saveHeartRateSample:(NSDictionary *)input callback:(RCTResponseSenderBlock)callback"},
      {51, "getWaterSamples", &RCTVitalhold::getWaterSamples, kOwn,
       "getWaterSamples:(NSDictionary *)input callback:(RCTResponseSenderBlock)callback"},
      {72, "deleteInsulinDeliverySample", &RCTVitalhold::results_deleteInsulinDeliverySample, kForwarder,
       "deleteInsulinDeliverySample:(NSString *)oid callback:(RCTResponseSenderBlock)callback"},
      {78, "getInfo", &RCTVitalhold::getModuleInfo, kForwarder,
       "getInfo:(NSDictionary *)input callback:(RCTResponseSenderBlock)callback"},
      {82, "getAuthStatus", &RCTVitalhold::getAuthorizationStatus, kForwarder,
       "getAuthStatus:(NSDictionary *)input callback:(RCTResponseSenderBlock)callback"},
      {89, "getClinicalRecords", &RCTVitalhold::clinicalRecords_getClinicalRecords, kForwarder,
       "getClinicalRecords:(NSDictionary *)input callback:(RCTResponseSenderBlock)callback"},
      {90, "readBucketedQuantity", &RCTVitalhold::readBucketedQuantity, kOwn,
       "readBucketedQuantity:recordType options:(NSDictionary)options resolve:(RCTPromiseResolveBlock)resolve "
       "reject:(RCTPromiseRejectBlock)reject"},
      {91, "readBucketedSleep", &RCTVitalhold::readBucketedSleep, kOwn,
       "readBucketedSleep:options resolve:(RCTPromiseResolveBlock)resolve reject:(RCTPromiseRejectBlock)reject"},
  };
  for (const Case& c : cases) {
    // Row 91 is read as table[90], the last element.
    const health::MethodRow& row = table[c.row - 1];
    EXPECT_EQ(row.jsName, c.jsName) << c.row;
    EXPECT_TRUE(row.implementation == c.implementation) << c.row;
    EXPECT_EQ(row.store, c.store) << c.row;
    EXPECT_EQ(health::signatureText(row), c.signature) << c.row;
    // Compares addresses: the lookup has to return the very row that table refers to, so an equal
    // copy would fail.
    EXPECT_EQ(health::findMethodRow(c.jsName), &row);
  }
  std::set<std::string> names;
  for (const health::MethodRow& row : table) {
    std::string signature = health::signatureText(row);
    // The text before the first colon is the name, so "getInfo:(NSDictionary *)input ..." gives
    // getInfo.
    EXPECT_EQ(signature.substr(0, signature.find(':')), row.jsName);
    names.emplace(row.jsName);
  }
  // The set drops repeats, so equal sizes mean that each name is unique.
  EXPECT_EQ(names.size(), table.size());
  // Lookup goes by the exported name alone; row 18 reaches body_getLatestBodyMassIndex but is
  // exported as getLatestBmi.
  EXPECT_EQ(health::findMethodRow("getLatestBodyMassIndex"), nullptr);
}

}  // namespace
