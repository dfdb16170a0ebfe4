// SPDX-License-Identifier: ISC
package org.saferplus;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * The known-answer files of tests/data: records of "Name = hex" lines separated by blank lines;
 * a "[Section]" line names the section of the records after it (kept under the name "section").
 */
final class KnownAnswers {
  private KnownAnswers() {}

  static List<Map<String, String>> read(String file) throws IOException {
    String dir = System.getProperty("saferplus.test.data");
    if (dir == null) throw new IllegalStateException("saferplus.test.data is not set");
    Path path = Paths.get(dir, file);
    List<Map<String, String>> records = new ArrayList<>();
    Map<String, String> record = new HashMap<>();
    String section = "";
    for (String raw : Files.readAllLines(path, StandardCharsets.US_ASCII)) {
      String line = raw.trim();
      if (line.startsWith("#")) continue;
      if (line.isEmpty() || line.startsWith("[")) {
        if (!record.isEmpty()) records.add(record);
        record = new HashMap<>();
        if (line.startsWith("[")) section = line.substring(1, line.length() - 1);
        continue;
      }
      int eq = line.indexOf('=');
      if (record.isEmpty()) record.put("section", section);
      record.put(line.substring(0, eq).trim(), line.substring(eq + 1).trim());
    }
    if (!record.isEmpty()) records.add(record);
    if (records.isEmpty()) throw new IllegalStateException("no records in " + path);
    return records;
  }

  static byte[] hex(Map<String, String> record, String name) {
    String value = record.get(name);
    if (value == null) throw new IllegalStateException("no " + name + " in " + record);
    return Hex.bytes(value);
  }
}
