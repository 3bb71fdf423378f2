// The statements of the query examples dialog, for the three InfluxDB generations. They use the
// sample measurements "cpu_usage", "disk_usage" and "cpu" of "telegraf".
export type Difficulty = 'beginner' | 'intermediate' | 'advanced';

export interface QueryExample {
  id: string;
  title: string;
  description: string;
  query: string;
  category: string;
  difficulty: Difficulty;
  tags: string[];
}

const ex = (id: string, title: string, category: string, difficulty: Difficulty, tags: string[], description: string, query: string): QueryExample => ({
  id,
  title,
  description,
  query,
  category,
  difficulty,
  tags,
});

export const INFLUXDB_V1_EXAMPLES: QueryExample[] = [
  ex('v1-basic-select', '基础查询', '基础查询', 'beginner', ['SELECT', '时间过滤'], '查询测量值的所有字段和标签', 'SELECT * FROM "cpu_usage" WHERE time > now() - 1h'),
  ex('v1-field-select', '字段查询', '基础查询', 'beginner', ['字段查询', '标签过滤'], '只查询指定字段，并按标签过滤', `SELECT "usage_idle", "usage_user" FROM "cpu_usage"\nWHERE "host" = 'server01' AND time > now() - 30m`),
  ex('v1-aggregation', '聚合查询', '聚合查询', 'intermediate', ['MEAN', 'MAX', 'MIN', 'GROUP BY'], '按 5 分钟窗口计算平均值、最大值和最小值', `SELECT MEAN("usage_idle"), MAX("usage_idle"), MIN("usage_idle")\nFROM "cpu_usage"\nWHERE time > now() - 6h\nGROUP BY time(5m)`),
  ex('v1-group-by-tags', '按标签分组', '聚合查询', 'intermediate', ['GROUP BY', 'FILL', '标签分组'], '按主机分组统计，空窗口填 0', `SELECT MEAN("usage_user") FROM "cpu_usage"\nWHERE time > now() - 1h\nGROUP BY time(10m), "host" FILL(0)`),
  ex('v1-regex-filter', '正则表达式过滤', '高级查询', 'intermediate', ['正则表达式', '标签匹配'], '用正则表达式匹配标签值', `SELECT * FROM "cpu_usage"\nWHERE "host" =~ /^server0[1-3]$/ AND time > now() - 1h`),
  ex('v1-where-conditions', '复杂WHERE条件', '基础查询', 'intermediate', ['WHERE', '复杂条件', '逻辑操作符'], '组合多个条件筛选数据', `SELECT * FROM "cpu_usage"\nWHERE ("usage_idle" < 20 OR "usage_system" > 50)\n  AND "cpu" = 'cpu-total' AND time > now() - 1h`),
  ex('v1-math-functions', '数学函数', '聚合查询', 'intermediate', ['STDDEV', 'PERCENTILE', '数学运算'], '计算标准差、百分位数和字段运算', `SELECT STDDEV("usage_idle"), PERCENTILE("usage_idle", 95), MEAN("usage_user") + MEAN("usage_system")\nFROM "cpu_usage" WHERE time > now() - 1d`),
  ex('v1-top-bottom', 'TOP/BOTTOM查询', '聚合查询', 'intermediate', ['TOP', 'BOTTOM', '排序'], '查询最大和最小的若干个值', `SELECT TOP("usage_user", 5) FROM "cpu_usage" WHERE time > now() - 1h;\nSELECT BOTTOM("usage_idle", 5) FROM "cpu_usage" WHERE time > now() - 1h`),
  ex('v1-subquery', '子查询', '高级查询', 'advanced', ['子查询', 'DERIVATIVE', '嵌套'], '在聚合结果上再计算变化率', `SELECT DERIVATIVE("mean_idle", 1m) FROM (\n  SELECT MEAN("usage_idle") AS "mean_idle" FROM "cpu_usage"\n  WHERE time > now() - 1h GROUP BY time(1m)\n)`),
  ex('v1-multiple-measurements', '多测量值查询', '复合查询', 'intermediate', ['多测量值', '别名'], '一次查询多个测量值并使用别名', `SELECT MEAN("usage_idle") AS "cpu_idle" FROM "cpu_usage", "disk_usage"\nWHERE time > now() - 1h GROUP BY time(10m)`),
  ex('v1-into-clause', 'INTO子句', '数据写入', 'intermediate', ['INTO', '数据写入', '结果存储'], '把降采样结果写入另一个测量值', `SELECT MEAN("usage_idle") INTO "cpu_usage_1h" FROM "cpu_usage"\nWHERE time > now() - 1d GROUP BY time(1h), *`),
  ex('v1-show-commands', 'SHOW命令', '管理操作', 'beginner', ['SHOW', '元数据', '数据库管理'], '查看数据库、测量值、字段和标签', 'SHOW DATABASES;\nSHOW MEASUREMENTS ON "telegraf";\nSHOW FIELD KEYS FROM "cpu_usage";\nSHOW TAG KEYS FROM "cpu_usage"'),
  ex('v1-continuous-query', '连续查询创建', '管理操作', 'advanced', ['连续查询', '数据聚合'], '创建每小时自动降采样的连续查询', `CREATE CONTINUOUS QUERY "cq_cpu_1h" ON "telegraf"\nBEGIN\n  SELECT MEAN("usage_idle") INTO "cpu_usage_1h" FROM "cpu_usage" GROUP BY time(1h), *\nEND`),
  ex('v1-retention-policy', '保留策略管理', '管理操作', 'intermediate', ['保留策略', '数据管理'], '创建并查看保留策略', 'CREATE RETENTION POLICY "one_week" ON "telegraf" DURATION 7d REPLICATION 1;\nSHOW RETENTION POLICIES ON "telegraf"'),
];

export const INFLUXDB_V2_EXAMPLES: QueryExample[] = [
  ex('v2-basic-flux', '基础 Flux 查询', '基础查询', 'beginner', ['from', 'range', 'filter', '管道操作符'], '使用 Flux 语言进行基础数据查询，|> 是管道操作符', 'from(bucket: "telegraf")\n  |> range(start: -1h)\n  |> filter(fn: (r) => r._measurement == "cpu")\n  |> filter(fn: (r) => r._field == "usage_idle")'),
  ex('v2-aggregation', 'Flux 聚合查询', '聚合查询', 'intermediate', ['aggregateWindow', 'mean', 'yield'], '按 5 分钟窗口求平均值', 'from(bucket: "telegraf")\n  |> range(start: -6h)\n  |> filter(fn: (r) => r._measurement == "cpu" and r._field == "usage_idle")\n  |> aggregateWindow(every: 5m, fn: mean)\n  |> yield(name: "mean")'),
  ex('v2-multiple-fields', '多字段查询', '基础查询', 'intermediate', ['多字段', 'group', '逻辑操作符'], '同时查询多个字段并按主机分组', 'from(bucket: "telegraf")\n  |> range(start: -1h)\n  |> filter(fn: (r) => r._measurement == "cpu" and (r._field == "usage_user" or r._field == "usage_system"))\n  |> group(columns: ["host", "_field"])'),
  ex('v2-join', 'Flux 数据连接', '复合查询', 'advanced', ['join', '多数据流', '变量'], '把两个数据流按时间和主机连接', 'cpu = from(bucket: "telegraf")\n  |> range(start: -1h)\n  |> filter(fn: (r) => r._measurement == "cpu" and r._field == "usage_user")\nmem = from(bucket: "telegraf")\n  |> range(start: -1h)\n  |> filter(fn: (r) => r._measurement == "mem" and r._field == "used_percent")\njoin(tables: {cpu: cpu, mem: mem}, on: ["_time", "host"])'),
  ex('v2-transformation', '数据转换', '数据转换', 'advanced', ['derivative', 'map', '计算'], '计算变化率并换算单位', 'from(bucket: "telegraf")\n  |> range(start: -1h)\n  |> filter(fn: (r) => r._measurement == "cpu" and r._field == "usage_user")\n  |> derivative(unit: 1m, nonNegative: true)\n  |> map(fn: (r) => ({r with _value: r._value * 100.0}))'),
  ex('v2-pivot', '数据透视', '数据转换', 'intermediate', ['pivot', '数据格式'], '把字段转成列', 'from(bucket: "telegraf")\n  |> range(start: -1h)\n  |> filter(fn: (r) => r._measurement == "cpu")\n  |> pivot(rowKey: ["_time"], columnKey: ["_field"], valueColumn: "_value")'),
  ex('v2-math-operations', '数学运算', '数据转换', 'intermediate', ['数学运算', '条件判断', 'map'], '按阈值给数据打标记', 'from(bucket: "telegraf")\n  |> range(start: -1h)\n  |> filter(fn: (r) => r._measurement == "cpu" and r._field == "usage_idle")\n  |> map(fn: (r) => ({r with busy: 100.0 - r._value, level: if r._value < 20.0 then "high" else "normal"}))'),
  ex('v2-regex-filter', '正则表达式过滤', '高级查询', 'intermediate', ['正则表达式', '字符串匹配'], '用正则表达式匹配主机名', 'from(bucket: "telegraf")\n  |> range(start: -1h)\n  |> filter(fn: (r) => r._measurement == "cpu" and r.host =~ /^server0[1-3]$/)'),
  ex('v2-task', '任务定义', '管理操作', 'advanced', ['task', 'option', 'to'], '定义每小时运行的降采样任务', 'option task = {name: "cpu_1h", every: 1h}\n\nfrom(bucket: "telegraf")\n  |> range(start: -task.every)\n  |> filter(fn: (r) => r._measurement == "cpu")\n  |> aggregateWindow(every: 1h, fn: mean)\n  |> to(bucket: "telegraf_1h")'),
  ex('v2-alerting', '告警检查', '监控告警', 'advanced', ['监控', '告警', '条件判断'], '找出空闲率低于阈值的主机', 'from(bucket: "telegraf")\n  |> range(start: -5m)\n  |> filter(fn: (r) => r._measurement == "cpu" and r._field == "usage_idle")\n  |> mean()\n  |> filter(fn: (r) => r._value < 10.0)\n  |> map(fn: (r) => ({r with status: "critical"}))'),
  ex('v2-histogram', '直方图统计', '统计分析', 'advanced', ['histogram', '统计分析', '分布'], '统计数值分布', 'from(bucket: "telegraf")\n  |> range(start: -1h)\n  |> filter(fn: (r) => r._measurement == "cpu" and r._field == "usage_idle")\n  |> histogram(bins: [0.0, 25.0, 50.0, 75.0, 100.0])'),
  ex('v2-flux-csv', 'CSV 数据处理', '数据导入', 'intermediate', ['CSV', '数据导入', 'import'], '从 CSV 文本读取数据', 'import "csv"\n\ncsvData = "#datatype,string,long,dateTime:RFC3339,double\\n#group,false,false,false,false\\n#default,,,,\\n,result,table,_time,_value\\n,,0,2024-01-01T00:00:00Z,1.5"\ncsv.from(csv: csvData)'),
];

export const INFLUXDB_V3_EXAMPLES: QueryExample[] = [
  ex('v3-basic-sql', '基础 SQL 查询', '基础查询', 'beginner', ['SELECT', 'WHERE', 'ORDER BY', 'LIMIT'], 'InfluxDB 3.x 使用标准 SQL 语法', "SELECT time, host, usage_idle, usage_user, usage_system\nFROM cpu\nWHERE time > now() - INTERVAL '1 hour'\nORDER BY time DESC\nLIMIT 100"),
  ex('v3-where-conditions', '复杂WHERE条件', '基础查询', 'intermediate', ['BETWEEN', 'LIKE', '逻辑操作符'], '组合范围、模式和逻辑条件', "SELECT * FROM cpu\nWHERE usage_idle BETWEEN 10 AND 50\n  AND host LIKE 'server%'\n  AND time > now() - INTERVAL '1 hour'"),
  ex('v3-aggregation', 'SQL 聚合查询', '聚合查询', 'intermediate', ['AVG', 'MAX', 'MIN', 'GROUP BY', 'date_trunc'], '按分钟聚合', "SELECT date_trunc('minute', time) AS minute, AVG(usage_idle), MAX(usage_idle), MIN(usage_idle)\nFROM cpu\nWHERE time > now() - INTERVAL '1 hour'\nGROUP BY 1\nORDER BY 1"),
  ex('v3-having-clause', 'HAVING子句', '聚合查询', 'intermediate', ['HAVING', '聚合过滤'], '只保留平均负载高的主机', "SELECT host, AVG(usage_user) AS avg_user\nFROM cpu\nWHERE time > now() - INTERVAL '1 day'\nGROUP BY host\nHAVING AVG(usage_user) > 50"),
  ex('v3-subqueries', '子查询', '高级查询', 'advanced', ['子查询', '相关查询'], '找出高于整体平均值的记录', "SELECT time, host, usage_user FROM cpu\nWHERE usage_user > (SELECT AVG(usage_user) FROM cpu WHERE time > now() - INTERVAL '1 hour')\n  AND time > now() - INTERVAL '1 hour'"),
  ex('v3-window-functions', '窗口函数', '高级查询', 'advanced', ['窗口函数', 'OVER', 'PARTITION BY', '移动平均', 'ROW_NUMBER'], '移动平均和行号', "SELECT time, host, usage_idle,\n  AVG(usage_idle) OVER (PARTITION BY host ORDER BY time ROWS BETWEEN 4 PRECEDING AND CURRENT ROW) AS moving_avg,\n  ROW_NUMBER() OVER (PARTITION BY host ORDER BY time DESC) AS rn\nFROM cpu\nWHERE time > now() - INTERVAL '1 hour'"),
  ex('v3-case-when', 'CASE WHEN 条件语句', '数据转换', 'intermediate', ['CASE WHEN', '条件逻辑', '数据分类'], '按数值区间分类', "SELECT time, host,\n  CASE WHEN usage_idle < 20 THEN 'busy' WHEN usage_idle < 60 THEN 'normal' ELSE 'idle' END AS load\nFROM cpu\nWHERE time > now() - INTERVAL '1 hour'"),
  ex('v3-cte', '公用表表达式 (CTE)', '高级查询', 'advanced', ['CTE', 'WITH', 'STDDEV', '异常检测', 'Z-Score'], '用 Z-Score 找出异常值', "WITH stats AS (\n  SELECT host, AVG(usage_user) AS mean, STDDEV(usage_user) AS sd\n  FROM cpu WHERE time > now() - INTERVAL '1 day' GROUP BY host\n)\nSELECT c.time, c.host, (c.usage_user - s.mean) / s.sd AS z_score\nFROM cpu c JOIN stats s ON c.host = s.host\nWHERE c.time > now() - INTERVAL '1 hour' AND ABS((c.usage_user - s.mean) / s.sd) > 3"),
  ex('v3-join', '表连接查询', '复合查询', 'intermediate', ['JOIN', 'INNER JOIN', 'LEFT JOIN', '表连接', '关联查询'], '按时间和主机连接两张表', "SELECT c.time, c.host, c.usage_user, d.used_percent\nFROM cpu c\nLEFT JOIN disk_usage d ON c.time = d.time AND c.host = d.host\nWHERE c.time > now() - INTERVAL '1 hour'"),
  ex('v3-union-queries', 'UNION 联合查询', '复合查询', 'intermediate', ['UNION', 'UNION ALL', '联合查询'], '合并两张表的结果', "SELECT time, host, 'cpu' AS source FROM cpu WHERE time > now() - INTERVAL '10 minutes'\nUNION ALL\nSELECT time, host, 'disk' AS source FROM disk_usage WHERE time > now() - INTERVAL '10 minutes'"),
  ex('v3-time-series', '时间序列分析', '时间序列', 'advanced', ['LAG', 'FIRST_VALUE', '时间序列', 'RANGE', 'RANK'], '与上一个值比较并排名', "SELECT time, host, usage_user,\n  usage_user - LAG(usage_user) OVER (PARTITION BY host ORDER BY time) AS delta,\n  FIRST_VALUE(usage_user) OVER (PARTITION BY host ORDER BY time) AS first_value,\n  RANK() OVER (ORDER BY usage_user DESC) AS rank\nFROM cpu\nWHERE time > now() - INTERVAL '1 hour'"),
  ex('v3-percentiles', '百分位数统计', '统计分析', 'advanced', ['PERCENTILE_CONT', '百分位数', '统计分析'], '计算中位数和 95 百分位', "SELECT host,\n  approx_percentile_cont(usage_user, 0.5) AS p50,\n  approx_percentile_cont(usage_user, 0.95) AS p95\nFROM cpu\nWHERE time > now() - INTERVAL '1 day'\nGROUP BY host"),
  ex('v3-date-functions', '日期时间函数', '时间处理', 'intermediate', ['EXTRACT', 'date_trunc', 'age', '时间函数'], '提取时间部分并截断', "SELECT EXTRACT(hour FROM time) AS hour, date_trunc('day', time) AS day, COUNT(*)\nFROM cpu\nWHERE time > now() - INTERVAL '7 days'\nGROUP BY 1, 2\nORDER BY 2, 1"),
  ex('v3-regex-patterns', '正则表达式匹配', '高级查询', 'intermediate', ['正则表达式', '模式匹配', '~操作符'], '用 ~ 操作符匹配主机名', "SELECT * FROM cpu\nWHERE host ~ '^server0[1-3]$'\n  AND time > now() - INTERVAL '1 hour'"),
  ex('v3-materialized-view', '物化视图', '管理操作', 'advanced', ['物化视图', 'CREATE', '性能优化', 'DROP'], '用视图保存常用的聚合', "CREATE VIEW cpu_hourly AS\nSELECT date_trunc('hour', time) AS hour, host, AVG(usage_user) AS avg_user\nFROM cpu GROUP BY 1, 2;\nDROP VIEW cpu_hourly"),
  ex('v3-explain-query', '查询执行计划', '性能优化', 'advanced', ['EXPLAIN', '执行计划', '性能分析'], '查看语句的执行计划', "EXPLAIN ANALYZE\nSELECT host, AVG(usage_user) FROM cpu\nWHERE time > now() - INTERVAL '1 hour'\nGROUP BY host"),
];
