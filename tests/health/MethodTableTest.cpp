#include "health/MethodTable.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(MethodTable, RowsInExportOrderWithTheirSignatures) {
  const auto table = health::methodTable();
  ASSERT_EQ(table.size(), 91u);
  struct Case {
    std::size_t row;  // 1-based, as in the export list
    const char* jsName;
    const char* selector;
    const char* signature;
  };
  const Case cases[] = {
      {1, "isAvailable", "isHealthKitAvailable:", "isAvailable:(RCTResponseSenderBlock)callback"},
      {2, "initHealthKit", "initializeHealthKit:callback:",
       "initHealthKit:(NSDictionary *)input callback:(RCTResponseSenderBlock)callback"},
      {18, "getLatestBmi", "body_getLatestBodyMassIndex:callback:",
       "getLatestBmi:(NSDictionary *)input callback:(RCTResponseSenderBlock)callback"},
      {28, "getStepCount", "fitness_getStepCountOnDay:callback:",
       "getStepCount:(NSDictionary *)input callback:(RCTResponseSenderBlock)callback"},
      {50, "saveHeartRateSample", "vitals_saveHeartRateSample:callback:",
       "saveHeartRateSample:(NSDictionary *)input callback:(RCTResponseSenderBlock)callback"},
      {51, "getWaterSamples", "getWaterSamples:callback:",
       "getWaterSamples:(NSDictionary *)input callback:(RCTResponseSenderBlock)callback"},
      {72, "deleteInsulinDeliverySample", "results_deleteInsulinDeliverySample:callback:",
       "deleteInsulinDeliverySample:(NSString *)oid callback:(RCTResponseSenderBlock)callback"},
      {78, "getInfo", "getModuleInfo:callback:",
       "getInfo:(NSDictionary *)input callback:(RCTResponseSenderBlock)callback"},
      {82, "getAuthStatus", "getAuthorizationStatus:callback:",
       "getAuthStatus:(NSDictionary *)input callback:(RCTResponseSenderBlock)callback"},
      {89, "getClinicalRecords", "clinicalRecords_getClinicalRecords:callback:",
       "getClinicalRecords:(NSDictionary *)input callback:(RCTResponseSenderBlock)callback"},
      {90, "readBucketedQuantity", "readBucketedQuantity:options:resolve:reject:",
       "readBucketedQuantity:recordType options:(NSDictionary)options resolve:(RCTPromiseResolveBlock)resolve "
       "reject:(RCTPromiseRejectBlock)reject"},
      {91, "readBucketedSleep", "readBucketedSleep:resolve:reject:",
       "readBucketedSleep:options resolve:(RCTPromiseResolveBlock)resolve reject:(RCTPromiseRejectBlock)reject"},
  };
  for (const Case& c : cases) {
    const health::MethodRow& row = table[c.row - 1];
    EXPECT_EQ(row.jsName, c.jsName) << c.row;
    EXPECT_EQ(row.selector, c.selector) << c.row;
    EXPECT_EQ(health::signatureText(row), c.signature) << c.row;
    EXPECT_EQ(health::findMethodRow(c.jsName), &row);
  }
  std::set<std::string> names;
  for (const health::MethodRow& row : table) {
    std::string signature = health::signatureText(row);
    EXPECT_EQ(signature.substr(0, signature.find(':')), row.jsName);
    names.emplace(row.jsName);
  }
  EXPECT_EQ(names.size(), table.size());
  EXPECT_EQ(health::findMethodRow("getLatestBodyMassIndex"), nullptr);
}

}  // namespace
